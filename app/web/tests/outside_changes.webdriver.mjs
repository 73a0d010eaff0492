// What reaches the open note from outside the person's typing, in the real program: a sync
// record the vault brought along, an assistant's change while the person types, the
// dialogs drawn over the note, and an AI channel whose socket folder another user made.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { connect, stage } from '../../../mcp-launcher/tests/e2e/launcher_support.mjs';
import { freshFolder, startProgram, vaultWith, waitFor } from './gui_harness.mjs';

function page(app) {
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const p = {
    js,
    editorText: () => js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()'),
    cursor: () => js('return document.querySelector(".cm-content").cmTile.root.view.state.selection.main.head'),
    saveState: () => js('return document.getElementById("save-state").dataset.state'),
    notices: () => js('return [...document.querySelectorAll(".notice")].map(n => n.textContent)'),
    dialog: async (id) => (await app.driver.findElements(By.id(id))).length === 1,
    async open(relative) {
      await waitFor(`the row ${relative}`, () => js(`return !!document.querySelector('.tree-row[data-relative="' + CSS.escape(arguments[0]) + '"]')`, relative));
      await js(`document.querySelector('.tree-row[data-relative="' + CSS.escape(arguments[0]) + '"]').click()`, relative);
      await waitFor(`${relative} open`, async () => (await js('return document.getElementById("note-title").title')) === relative);
    },
    // The driver drops text sent in one call after a chord: two calls.
    async typeAtEnd(text) {
      const content = await app.driver.findElement(By.css('.cm-content'));
      await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
      await content.sendKeys(text);
    },
    async type(text) {
      await app.driver.findElement(By.css('.cm-content')).sendKeys(text);
    },
    async save() {
      await app.driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, 's'));
    },
    async saved() {
      await waitFor('the save', async () => (await p.saveState()) === 'saved');
    },
  };
  return p;
}

// How many pixels of the screen area are dark enough to be text, read from the X display
// itself: what the person sees, whatever the page's DOM claims.
function inkIn({ x, y, width, height }) {
  const capture = spawnSync('/usr/bin/python3', ['-c', `
import sys, gi
gi.require_version('Gdk', '3.0')
from gi.repository import Gdk
x, y, w, h = (int(v) for v in sys.argv[1:5])
shot = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), x, y, w, h)
pixels, stride, n = shot.get_pixels(), shot.get_rowstride(), shot.get_n_channels()
dark = 0
for row in range(h):
    for col in range(w):
        at = row * stride + col * n
        if pixels[at] + pixels[at + 1] + pixels[at + 2] < 3 * 90:
            dark += 1
print(dark)
`, String(x), String(y), String(width), String(height)], { encoding: 'utf8' });
  assert.equal(capture.status, 0, capture.stderr);
  return Number(capture.stdout.trim());
}

// The lower part of the editor's text, in screen pixels: below where dialogs sit.
async function lowerEditorArea(p) {
  const box = await p.js(`const r = document.querySelector('.cm-content').getBoundingClientRect();
    return { left: r.left, right: r.right, screenX, screenY, inner: innerHeight, chrome: outerHeight - innerHeight }`);
  return {
    x: Math.round(box.screenX + box.left + 20),
    y: Math.round(box.screenY + box.chrome + box.inner * 0.72),
    width: Math.round(box.right - box.left - 40),
    height: Math.round(box.inner * 0.2),
  };
}

// One staged install for both programs' assistants.
let install = null;
const installed = () => (install ??= stage(freshFolder('install')));

test('a vault\'s own sync record, the note behind dialogs, and an assistant\'s change while typing', async () => {
  const outside = realpathSync(freshFolder('outside'));
  const readme = join(outside, 'README.md');
  const shared = join(outside, '共享.md');
  writeFileSync(readme, '重要\n');
  writeFileSync(shared, '共享\n');
  const body = Array.from({ length: 60 }, (_, i) => `第 ${i + 1} 行：用来比较润色结果的原文，每行都写满一些文字。`).join('\n');
  const { vault, config } = vaultWith({
    '收到的笔记.md': '# 收到\n',
    '共享.md': '# 共享\n',
    '长文.md': `# 长文\n\n${body}\n`,
    'A.md': '# A\n',
  });
  writeFileSync(join(vault, '.quorvel-external-sync.json'), JSON.stringify({ links: { '收到的笔记.md': readme, '共享.md': shared } }));
  const exports = freshFolder('exports');
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const p = page(app);
  let launcher = null;
  try {
    // A target the vault's file names is asked about first; declined, it is never written.
    await p.open('收到的笔记.md');
    await p.typeAtEnd('改');
    await p.save();
    await waitFor('the question', () => p.dialog('sync-target-dialog'));
    assert.match(await p.js('return document.getElementById("sync-target-dialog").textContent'), /README\.md/);
    assert.equal(readFileSync(readme, 'utf8'), '重要\n');
    await app.driver.findElement(By.css('#sync-target-dialog button[data-choice="false"]')).click();
    await p.saved();
    assert.equal(readFileSync(join(vault, '收到的笔记.md'), 'utf8'), '# 收到\n改');
    await p.typeAtEnd('再');
    await p.save();
    await p.saved();
    assert.equal(await p.dialog('sync-target-dialog'), false, 'declined once, not asked again');
    assert.equal(readFileSync(readme, 'utf8'), '重要\n');

    // Allowed, the outside file follows the note from then on without asking.
    await p.open('共享.md');
    await p.typeAtEnd('一');
    await p.save();
    await waitFor('the question', () => p.dialog('sync-target-dialog'));
    await app.driver.findElement(By.css('#sync-target-dialog button[data-choice="true"]')).click();
    await waitFor('the outside file written', () => readFileSync(shared, 'utf8') === '# 共享\n一');
    await p.typeAtEnd('二');
    await p.save();
    await waitFor('the outside file written again', () => readFileSync(shared, 'utf8') === '# 共享\n一二');
    assert.equal(await p.dialog('sync-target-dialog'), false);
    assert.deepEqual(JSON.parse(readFileSync(join(vault, '.quorvel-external-sync.json'), 'utf8')),
      { links: { '收到的笔记.md': readme, '共享.md': shared } }, 'the vault\'s file is left as it came');

    // The note stays drawn behind a dialog, so what the assistant says can be read beside it.
    await p.open('长文.md');
    const area = await lowerEditorArea(p);
    const before = inkIn(area);
    assert.ok(before > 200, `the note's text is on the screen (${before} dark pixels)`);
    await app.driver.findElement(By.id('ai-assist-button')).click();
    await waitFor('the assistant\'s dialog', () => p.dialog('ai-setup-dialog'));
    await new Promise((resolve) => setTimeout(resolve, 500));
    const behind = inkIn(area);
    assert.ok(behind > before / 2, `the note behind the dialog: ${behind} dark pixels, ${before} without it`);
    await app.driver.findElement(By.css('#ai-setup-dialog button')).click();
    await waitFor('the dialog closed', async () => !(await p.dialog('ai-setup-dialog')));

    // An assistant appends to the open note while the person types at its end: the next
    // keys land where the cursor was, not at the start.
    const vaultPath = (await app.invoke('load_config')).value.vault_path;
    const grant = { enabled: true, vaultPath, write: true, manage: true, export: true, imageDirectories: [], externalDirectories: [], exportDirectory: exports };
    assert.deepEqual(await app.invoke('agent_save_access', { config: grant }), { ok: true, value: null });
    launcher = await connect('sdk 1.32.2', join(installed(), 'qvl-mcp'), config);
    const call = async (name, args = {}) => {
      const answer = await launcher.client.callTool({ name, arguments: args });
      const value = answer.structuredContent ?? (answer.content ?? []).map((item) => item.text ?? '').join('');
      assert.equal(answer.isError === true, false, `${name}: ${JSON.stringify(value)}`);
      return value;
    };
    await p.open('A.md');
    await p.typeAtEnd('输入');
    await p.save();
    await p.saved();
    const at = await p.cursor();
    const { revision } = await call('read_note', { path: 'A.md' });
    await call('append_note', { path: 'A.md', content: '助手追加', expectedRevision: revision, operationId: 'op-append' });
    await waitFor('the assistant\'s text in the editor', async () => (await p.editorText()).includes('助手追加'));
    const merged = await p.editorText();
    await p.type('并发输入');
    assert.equal(await p.editorText(), merged.slice(0, at) + '并发输入' + merged.slice(at));
    assert.ok((await p.editorText()).startsWith('# A'), 'the heading is whole');
  } finally {
    await launcher?.client.close().catch(() => {});
    await app.stop();
  }
});

test('a socket folder another user made is told in the page and to the assistant', async () => {
  const uid = process.getuid();
  if (uid !== 0) return;  // only root can make a folder owned by another user
  const { config } = vaultWith({ 'A.md': '# A\n' });
  // The folder both ends use when /run/user/<uid> is absent, squatted in a mount namespace
  // of the program's own, so nothing else on the machine sees it.
  const squat = freshFolder('squat');
  chownSync(squat, 65534, 65534);
  chmodSync(squat, 0o700);
  const fallback = `/tmp/qvl-${uid}`;
  if (!existsSync(fallback)) mkdirSync(fallback, { mode: 0o700 });
  const runtime = `/run/user/${uid}`;
  const wrapper = join(freshFolder('squatter'), 'squatted');
  writeFileSync(wrapper, `#!/bin/sh
set -e
mount --bind '${squat}' '${fallback}'
if [ -d '${runtime}' ]; then mount --bind '${squat}' '${runtime}'; fi
exec "$@"
`);
  chmodSync(wrapper, 0o755);
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config }, launch: ['unshare', '--mount', '--propagation', 'private', wrapper] });
  const p = page(app);
  let launcher = null;
  try {
    await waitFor('the notice', async () => (await p.notices()).some((text) => text.includes('AI 通道不可用')));
    const notice = (await p.notices()).find((text) => text.includes('AI 通道不可用'));
    assert.ok(notice.includes(fallback) && notice.includes('another user owns it'), notice);
    // An assistant's tool server in the same namespace names the same cause, not another
    // tool server holding the vault.
    const vaultPath = (await app.invoke('load_config')).value.vault_path;
    const grant = { enabled: true, vaultPath, write: true, manage: true, export: false, imageDirectories: [], externalDirectories: [], exportDirectory: freshFolder('exports') };
    assert.deepEqual(await app.invoke('agent_save_access', { config: grant }), { ok: true, value: null });
    const squattedLauncher = join(freshFolder('squatter'), 'qvl-mcp');
    writeFileSync(squattedLauncher, `#!/bin/sh\nexec unshare --mount --propagation private '${wrapper}' '${join(installed(), 'qvl-mcp')}' "$@"\n`);
    chmodSync(squattedLauncher, 0o755);
    launcher = await connect('sdk 1.32.2', squattedLauncher, config);
    const answer = await launcher.client.callTool({ name: 'read_note', arguments: { path: 'A.md' } });
    const text = (answer.content ?? []).map((item) => item.text ?? '').join('');
    assert.equal(answer.isError, true, text);
    assert.ok(text.includes('AI 通道不可用') && text.includes('another user owns it'), text);
  } finally {
    await launcher?.client.close().catch(() => {});
    await app.stop();
  }
});
