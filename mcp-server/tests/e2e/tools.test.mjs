// The note tools of the real qvl-mcp-server through the official TypeScript client, with
// no desktop program running: every call takes the local road on a fixture vault in a
// temporary folder, authorised with the real qvl-core-demo.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const serverProgram = process.env.QVL_MCP_SERVER;
const coreDemo = process.env.QVL_CORE_DEMO;
const packages = process.env.QVL_MCP_E2E_PACKAGES;
const programVersion = process.env.QVL_PROGRAM_VERSION;
if (!serverProgram) throw new Error('QVL_MCP_SERVER must name the built qvl-mcp-server');
if (!programVersion) throw new Error('QVL_PROGRAM_VERSION must name the version of the build');
if (!coreDemo) throw new Error('QVL_CORE_DEMO must name the built qvl-core-demo');
if (!packages) throw new Error('QVL_MCP_E2E_PACKAGES must name the folder of the pinned MCP clients');

const { ClientV1, StdioV1, ClientV2, StdioV2 } = await import(
  pathToFileURL(path.join(packages, 'official_clients.mjs')).href
);

const here = path.dirname(fileURLToPath(import.meta.url));
const goldenTools = JSON.parse(fs.readFileSync(path.join(here, 'tools_list.golden.json'), 'utf8'));

const kNoGrant = '请先在 App 中授权笔记库';
const kRightOff = '此操作尚未授权，请在 AI 工具接入设置中开启';
const kVaultChanged = '授权笔记库已切换，请重新加载 MCP 连接后读取笔记';
const kOtherServerHoldsVault = '另一个 MCP 服务正在使用笔记库，请稍后重试';
const kEditorNeedsApp = '请打开 App 后使用编辑器上下文工具';
const kWordPdfNeedsApp = 'Word/PDF 需要打开 App';
const kUnknownTool = '不支持的工具';
const kStale = '笔记、路径或笔记库已变化，请重新读取后重试';
const kConfirm = '请先在对话中展示影响清单并取得确认';

const fixtureNotes = {
  'notes/plan.md': '# 项目计划\n\n## 待办\n\n- 写测试\n\n## 链接\n\n参见 [[english]]\n',
  'notes/english.md': '# English note\n\nThe Marzipan recipe, step by step.\n',
  '日记/today.md': '# 今天\n\n阅读 [[plan]]。\n',
};

// The compact text the server writes: no white space, members in ascending key order.
function canonical(value) {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value !== null && typeof value === 'object') {
    return `{${Object.keys(value).sort().map((k) => `${JSON.stringify(k)}:${canonical(value[k])}`).join(',')}}`;
  }
  return JSON.stringify(value);
}

function authorise(config, vault, rights = 'write,manage,export', exportDir) {
  const args = ['authorise', config, vault, rights];
  if (exportDir) args.push(exportDir);
  execFileSync(coreDemo, args, { stdio: ['ignore', 'ignore', 'inherit'] });
}

async function connect(configDir) {
  const transport = new StdioV1({ command: serverProgram, args: ['--config-dir', configDir], stderr: 'pipe' });
  const client = new ClientV1({ name: 'e2e-tools', version: '1.0.0' });
  await client.connect(transport);
  const session = { client, stderr: '' };
  transport.stderr.on('data', (chunk) => {
    session.stderr += chunk.toString('utf8');
  });
  return session;
}

// A value whose text is longer travels in the text item alone.
const kMaxStructuredText = 1 << 20;

// One call, checked for the shape every tool result has: one text item holding the
// compact JSON of the value, and the value again as structured content when it is an
// object of at most kMaxStructuredText. A JSON-RPC error rejects the promise and fails
// the test.
// `options` reaches the 1.x client's request options (its third parameter); the 2.x client
// takes its options second and ignores a third.
async function call(session, name, args, options) {
  const params = args === undefined ? { name } : { name, arguments: args };
  const result = await session.client.callTool(params, undefined, options);
  assert.equal(result.content.length, 1, `${name}: one content item`);
  assert.equal(result.content[0].type, 'text');
  const text = result.content[0].text;
  const value = JSON.parse(text);
  assert.equal(text, canonical(value), `${name}: compact text in key order`);
  const object = value !== null && typeof value === 'object' && !Array.isArray(value);
  if (object && Buffer.byteLength(text) <= kMaxStructuredText) {
    assert.deepEqual(result.structuredContent, value, `${name}: structured content`);
  } else {
    assert.equal(result.structuredContent, undefined, `${name}: no structured content for a non-object or a long value`);
  }
  return { result, value };
}

async function ok(session, name, args) {
  const { result, value } = await call(session, name, args);
  assert.equal(result.isError, false, `${name} failed: ${result.content[0].text}`);
  return value;
}

async function refused(session, name, args, code, message) {
  const { result } = await call(session, name, args);
  assert.equal(result.isError, true, `${name} should fail with ${code}`);
  assert.equal(result.content[0].text, JSON.stringify({ error: { code, message } }), name);
}

// Holds the vault's "session" lock from another process, as a running desktop program
// does, until release() closes the holder's standard input.
async function holdSessionLock(lockFile) {
  fs.mkdirSync(path.dirname(lockFile), { recursive: true, mode: 0o700 });
  const holder = spawn('sh', ['-c', 'exec 9>>"$1" && flock -x -n 9 && echo locked && exec cat', 'sh', lockFile], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let seen = '';
  for await (const chunk of holder.stdout) {
    seen += chunk.toString();
    if (seen.includes('locked')) break;
  }
  assert.equal(seen.trim(), 'locked', 'the lock holder took the lock');
  return {
    release: async () => {
      const exited = once(holder, 'exit');
      holder.stdin.end();
      await exited;
    },
  };
}

describe('tool server without the desktop program', () => {
  let root;
  let vault;
  let otherVault;
  let exportDir;
  let config;
  let session;
  const sessions = [];

  const note = (relative) => fs.readFileSync(path.join(vault, relative), 'utf8');
  const exists = (relative) => fs.existsSync(path.join(vault, relative));

  before(async () => {
    root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-tools-e2e-')));
    vault = path.join(root, 'vault');
    otherVault = path.join(root, 'other-vault');
    exportDir = path.join(root, 'exports');
    config = path.join(root, 'config');
    for (const [relative, text] of Object.entries(fixtureNotes)) {
      fs.mkdirSync(path.dirname(path.join(vault, relative)), { recursive: true });
      fs.writeFileSync(path.join(vault, relative), text);
    }
    fs.mkdirSync(otherVault);
    fs.writeFileSync(path.join(otherVault, 'secret.md'), '# 另一个笔记库\n');
    fs.mkdirSync(exportDir);
    authorise(config, vault, 'write,manage,export', exportDir);
    session = await connect(config);
    sessions.push(session);
  });

  after(async () => {
    for (const s of sessions) await s.client.close();
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('lists the twenty tools exactly, with or without a grant, through both clients', async () => {
    const { tools } = await session.client.listTools();
    assert.deepEqual(tools, goldenTools);
    assert.equal(tools.length, 20);

    const ungranted = await connect(path.join(root, 'never-granted'));
    sessions.push(ungranted);
    assert.deepEqual((await ungranted.client.listTools()).tools, goldenTools);

    const transport = new StdioV2({ command: serverProgram, args: ['--config-dir', config], stderr: 'pipe' });
    const v2 = new ClientV2({ name: 'e2e-tools', version: '2.5.0' });
    await v2.connect(transport);
    try {
      assert.deepEqual((await v2.listTools()).tools, goldenTools);
    } finally {
      await v2.close();
    }
  });

  test('get_status carries the server versions in its text and structured content', async () => {
    const status = await ok(session, 'get_status');
    assert.equal(status.mcpVersion, programVersion);
    assert.equal(status.updateProtocol, 2);
    assert.equal(status.enabled, true);
    assert.equal(status.vault, vault);
    assert.equal(status.token, undefined);
    // Offline no tool answers anything but an object, so the non-object road of the
    // result (text item only) cannot be reached from here.
  });

  test('reads, searches and lists the fixture vault', async () => {
    const listed = await ok(session, 'list_notes');
    assert.equal(listed.total, 3);
    assert.deepEqual(listed.notes.map((n) => n.path).sort(), Object.keys(fixtureNotes).sort());

    const found = await ok(session, 'search_notes', { query: 'MARZIPAN' });
    assert.deepEqual(found.notes.map((n) => n.path), ['notes/english.md']);

    const read = await ok(session, 'read_note', { path: 'notes\\plan.md' });
    assert.equal(read.path, 'notes/plan.md');
    assert.equal(read.content, fixtureNotes['notes/plan.md']);
    assert.match(read.revision, /^[0-9a-f]{64}:[0-9a-f]{64}$/);
    assert.deepEqual(read.headings.map((h) => h.title), ['项目计划', '待办', '链接']);
  });

  test('writes notes, plans and applies a batch with consent, and restores it', async () => {
    const created = await ok(session, 'create_note', { path: 'notes/new.md', content: '新笔记', operationId: 'op-create' });
    assert.equal(created.status, 'committed');
    assert.equal(note('notes/new.md'), '新笔记');

    const before = await ok(session, 'read_note', { path: 'notes/plan.md' });
    const patch = { path: 'notes/plan.md', oldText: '写测试', newText: '写端到端测试', expectedRevision: before.revision };
    assert.equal((await ok(session, 'patch_note', { ...patch, operationId: 'op-patch' })).status, 'committed');
    assert.equal(note('notes/plan.md'), fixtureNotes['notes/plan.md'].replace('写测试', '写端到端测试'));
    await refused(session, 'patch_note', { ...patch, operationId: 'op-stale' }, 'VERSION_CONFLICT', kStale);

    const fresh = await ok(session, 'read_note', { path: 'notes/new.md' });
    const english = await ok(session, 'read_note', { path: 'notes/english.md' });
    const plan = await ok(session, 'plan_changes', {
      operationId: 'op-plan',
      changes: [
        { action: 'patch_note', path: 'notes/new.md', oldText: '新笔记', newText: '新笔记（已修改）', expectedRevision: fresh.revision },
        { action: 'move_note', path: 'notes/english.md', destination: 'archive/english.md', expectedRevision: english.revision },
      ],
    });
    assert.equal(plan.status, 'planned');
    assert.equal(note('notes/new.md'), '新笔记', 'planning changes nothing');
    for (const confirmed of [undefined, false, 'true']) {
      const args = confirmed === undefined ? { planId: plan.planId } : { planId: plan.planId, confirmed };
      await refused(session, 'apply_changes', args, 'CONFIRMATION_REQUIRED', kConfirm);
    }
    assert.equal(exists('notes/english.md'), true, 'an unconfirmed plan changes nothing');
    assert.equal((await ok(session, 'apply_changes', { planId: plan.planId, confirmed: true })).status, 'committed');
    assert.equal(note('notes/new.md'), '新笔记（已修改）');
    assert.equal(note('archive/english.md'), fixtureNotes['notes/english.md']);
    assert.equal(exists('notes/english.md'), false);

    // Newest first goes by the records' modification times, which can tie on a coarse
    // clock, so only the set and the statuses are compared.
    const history = await ok(session, 'list_operations', {});
    assert.deepEqual(
      history.operations.map((o) => [o.id, o.status]).sort(),
      [['op-create', 'committed'], ['op-patch', 'committed'], ['op-plan', 'committed']],
    );

    const restored = await ok(session, 'restore_operation', { operationId: 'op-plan', restoreId: 'op-restore' });
    assert.equal(restored.status, 'committed');
    assert.equal(note('notes/new.md'), '新笔记');
    assert.equal(note('notes/english.md'), fixtureNotes['notes/english.md']);
    assert.equal(exists('archive/english.md'), false);
  });

  test('exports a note as Markdown into the export folder of the grant', async () => {
    const exported = await ok(session, 'export_note', { path: '日记/today.md', format: 'md' });
    assert.equal(exported.format, 'md');
    assert.ok(exported.path.startsWith(exportDir + path.sep), exported.path);
    assert.ok(exported.path.endsWith(`${path.sep}日记${path.sep}today.md`), exported.path);
    assert.equal(fs.readFileSync(exported.path, 'utf8'), fixtureNotes['日记/today.md']);
  });

  test('answers what needs the desktop program, unknown tools and bad arguments as tool errors', async () => {
    const cases = [
      ['get_current_note', {}, 'APP_UNAVAILABLE', kEditorNeedsApp],
      ['get_selection', undefined, 'APP_UNAVAILABLE', kEditorNeedsApp],
      ['save_current_note', { path: 'notes/plan.md' }, 'APP_UNAVAILABLE', kEditorNeedsApp],
      ['export_note', { path: 'notes/plan.md', format: 'docx' }, 'APP_UNAVAILABLE', kWordPdfNeedsApp],
      ['export_note', { path: 'notes/plan.md', format: 'pdf' }, 'APP_UNAVAILABLE', kWordPdfNeedsApp],
      ['delete_note', { path: 'notes/plan.md' }, 'UNKNOWN_TOOL', kUnknownTool],
      ['Get_status', {}, 'UNKNOWN_TOOL', kUnknownTool],
      ['read_note', {}, 'INVALID_ARGUMENT', '缺少 path'],
      ['read_note', { path: '../vault/notes/plan.md' }, 'INVALID_PATH', '仅允许笔记库内相对路径，不允许 .. 或设备路径'],
    ];
    for (const [name, args, code, message] of cases) await refused(session, name, args, code, message);
    assert.equal(fs.readdirSync(exportDir).length, 1, 'only the Markdown export was written');
  });

  test('refuses a right the user switched off, and allows it again when switched on', async () => {
    authorise(config, vault, 'write');
    try {
      await refused(session, 'create_folder', { path: 'more', operationId: 'op-more' }, 'PERMISSION_DENIED', kRightOff);
      assert.equal(exists('more'), false);
    } finally {
      authorise(config, vault, 'write,manage,export');
    }
    assert.equal((await ok(session, 'create_folder', { path: 'more', operationId: 'op-more-2' })).status, 'committed');
    assert.equal(fs.statSync(path.join(vault, 'more')).isDirectory(), true);
  });

  test('refuses every call while the grant names another vault, and passes again when it is switched back', async () => {
    authorise(config, otherVault, 'write');
    try {
      await refused(session, 'get_status', {}, 'VAULT_CHANGED', kVaultChanged);
      await refused(session, 'read_note', { path: 'secret.md' }, 'VAULT_CHANGED', kVaultChanged);
      await refused(session, 'create_note', { path: 'x.md', content: 'x', operationId: 'op-x' }, 'VAULT_CHANGED', kVaultChanged);
      assert.deepEqual(fs.readdirSync(otherVault), ['secret.md']);
    } finally {
      authorise(config, vault, 'write,manage,export');
    }
    assert.equal((await ok(session, 'get_status', {})).vault, vault);
  });

  // No desktop program listens on the agent socket, so the holder is taken for another
  // tool server in the middle of a call.
  test('refuses even reads while another process holds the vault session lock', async () => {
    const hash = createHash('sha256').update(vault).digest('hex');
    const lock = await holdSessionLock(path.join(config, 'agent-locks', `${hash}-session.lock`));
    try {
      await refused(session, 'get_status', {}, 'APP_UNAVAILABLE', kOtherServerHoldsVault);
      await refused(session, 'read_note', { path: 'notes/plan.md' }, 'APP_UNAVAILABLE', kOtherServerHoldsVault);
      await refused(session, 'create_note', { path: 'held.md', content: 'x', operationId: 'op-held' }, 'APP_UNAVAILABLE', kOtherServerHoldsVault);
      assert.equal(exists('held.md'), false);
    } finally {
      await lock.release();
    }
    assert.equal((await ok(session, 'read_note', { path: 'notes/plan.md' })).path, 'notes/plan.md');
  });

  test('without a grant every call is refused, and the first call after the grant pins its vault', async () => {
    const lateConfig = path.join(root, 'late-config');
    const late = await connect(lateConfig);
    sessions.push(late);
    for (const [name, args] of [['get_status', {}], ['read_note', { path: 'notes/plan.md' }], ['no_such_tool', {}]]) {
      await refused(late, name, args, 'PERMISSION_DENIED', kNoGrant);
    }
    authorise(lateConfig, otherVault, 'none');
    assert.equal((await ok(late, 'get_status', {})).vault, otherVault);
    authorise(lateConfig, vault, 'none');
    await refused(late, 'get_status', {}, 'VAULT_CHANGED', kVaultChanged);
  });

  test('writes nothing to standard error while it serves', () => {
    for (const s of sessions) assert.equal(s.stderr, '');
  });
});

// Answers that both official clients would refuse above 10 MiB, and that used to carry
// every value twice: they stay under 8 MiB, and the session goes on after each.
describe('tool server answers for big notes', () => {
  let root;
  let config;
  const kFiveMiB = 5 * 1024 * 1024;
  const kNineMiB = 9 * 1024 * 1024;
  const kLinkers = 500;

  before(() => {
    root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-big-e2e-')));
    const vault = path.join(root, 'vault');
    config = path.join(root, 'config');
    fs.mkdirSync(path.join(vault, 'linked'), { recursive: true });
    const line = 'a "quoted" line\n';
    fs.writeFileSync(path.join(vault, 'five.md'), ('# 大笔记\n' + line.repeat(Math.ceil(kFiveMiB / line.length))).slice(0, kFiveMiB - 6));
    fs.writeFileSync(path.join(vault, 'nine.md'), 'x'.repeat(kNineMiB));
    fs.writeFileSync(path.join(vault, 'target.md'), '# 目标\n');
    const body = '中文笔记正文，'.repeat(1000);
    for (let i = 0; i < kLinkers; ++i) {
      fs.writeFileSync(path.join(vault, 'linked', `n${i}.md`), `见 [[target]]。\n${body}\n`);
    }
    authorise(config, vault, 'write,manage');
  });

  after(() => {
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  for (const [label, Client, Stdio] of [['sdk 1.x', ClientV1, StdioV1], ['client 2.x', ClientV2, StdioV2]]) {
    test(`reads a 5 MiB note, refuses a 9 MiB one by its size, and stays connected (${label})`, async () => {
      const transport = new Stdio({ command: serverProgram, args: ['--config-dir', config], stderr: 'pipe' });
      const client = new Client({ name: 'e2e-big', version: '1.0.0' });
      await client.connect(transport);
      const session = { client };
      try {
        const five = await ok(session, 'read_note', { path: 'five.md' });
        assert.equal(Buffer.byteLength(five.content), kFiveMiB);
        await refused(session, 'read_note', { path: 'nine.md' }, 'IO_ERROR', `笔记过大（${kNineMiB} 字节），无法通过 MCP 读取`);
        assert.equal((await ok(session, 'read_note', { path: 'target.md' })).content, '# 目标\n');
      } finally {
        await client.close();
      }
    });
  }

  test('previews a rename linked from 500 notes of Chinese text with shortened excerpts', async () => {
    const session = await connect(config);
    try {
      const target = await ok(session, 'read_note', { path: 'target.md' });
      const { result, value } = await call(session, 'plan_changes', {
        operationId: 'op-big-rename',
        changes: [{ action: 'rename_note', path: 'target.md', destination: 'renamed.md', expectedRevision: target.revision }],
      }, { timeout: 600_000 }); // 500 notes rewritten in a sanitised build on a busy machine
      assert.equal(result.isError, false, result.content[0].text);
      assert.equal(value.status, 'planned');
      const linkers = value.changes.filter((c) => c.path.startsWith('linked/'));
      assert.equal(linkers.length, kLinkers);
      for (const change of linkers) {
        assert.equal(change.preview.truncated, true, change.path);
        assert.ok(change.preview.after.startsWith('见 [[renamed]]。'), change.path);
      }
      assert.ok(Buffer.byteLength(result.content[0].text) <= 4 * 1024 * 1024);
      assert.equal((await ok(session, 'get_status', {})).enabled, true);
    } finally {
      await session.client.close();
    }
  });
});
