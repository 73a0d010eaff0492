// Times tool calls through MCP the way an AI client makes them: the official TypeScript
// client (the pinned @modelcontextprotocol/sdk of mcp/tests/e2e) starts the real
// qvl-mcp-server over stdio, with no desktop program, so every call takes the local road
// through the agent core. The vault is the one qvl-notes-bench generates; it is granted
// read-only in a temporary configuration folder, and nothing in it changes. A second
// server reads one 4 MiB note from a vault of its own in that folder.
//
// usage: node bench/mcp_roundtrip_bench.mjs --server BIN --core-demo BIN --vault FOLDER
//                                           [--calls N] [--search-runs N] [--packages FOLDER]
//                                           [--peer FOLDER] [--desktop] [--summary FILE]
// --server names qvl-mcp-server itself, or the launcher qvl-mcp of an install, which
// starts it (and checks the install on every call). --peer names the install of the
// pinned peer server (bench/peer); the same client then times its trivial call and its
// file read on the same vault, alternating with ours, and the ratios are printed.
// --desktop times the desktop program's road instead (client, launcher or server, agent
// socket, the running program, its page): the real quorvel, started as the GUI tests start
// it, shows a small vault of its own with one note of the generated vault open, and the
// calls go to it. Run it through app/shell/tests/run-gui-tests --plain, as `make bench`
// does, which gives the program its display, session bus and private HOME.
// --summary appends the rows that compare the launcher's road with the peer to FILE, the
// closing table of `make bench`.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const options = {
  server: null,
  coreDemo: null,
  vault: null,
  calls: 200,
  searchRuns: 20,
  packages: path.join(here, '..', 'build', 'mcp-e2e'),
  peer: null,
  desktop: false,
  summary: null,
};
const flags = { '--server': 'server', '--core-demo': 'coreDemo', '--vault': 'vault', '--calls': 'calls',
  '--search-runs': 'searchRuns', '--packages': 'packages', '--peer': 'peer', '--summary': 'summary' };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i += 2) {
  if (argv[i] === '--desktop') {
    options.desktop = true;
    i -= 1;
    continue;
  }
  const key = flags[argv[i]];
  if (!key || i + 1 >= argv.length) usage();
  options[key] = ['calls', 'searchRuns'].includes(key) ? Math.max(1, Number.parseInt(argv[i + 1], 10) || 0) : argv[i + 1];
}
if (!options.server || !options.coreDemo || !options.vault) usage();

function usage() {
  console.error('usage: mcp_roundtrip_bench.mjs --server BIN --core-demo BIN --vault FOLDER ' +
    '[--calls N] [--search-runs N] [--packages FOLDER] [--peer FOLDER] [--desktop] [--summary FILE]');
  process.exit(2);
}

// Our round trip over the peer's, at most: the trivial call, and the read of one note;
// through the launcher, which checks the install and the vault pin on every call, a little
// more.
const throughLauncher = path.basename(options.server) === 'qvl-mcp';
const kTrivialRatioTarget = throughLauncher ? 1.5 : 1.0;
const kReadRatioTarget = throughLauncher ? 1.2 : 0.8;
// With the desktop program running, a call also crosses its agent socket, and most calls
// its page (asked to prepare and to finish).
const kDesktopTrivialRatioTarget = 2.0;

// The words the generator plants: one in a dozen notes, one in nearly all of them.
const kRareWord = 'marzipan';
const kCommonWord = 'project';
const kRoundTripTargetMs = 5;
const kWarmUp = 20;
// The launcher trusts a grant file's stamps only once they are this old (a write within
// the clock's resolution could leave them unchanged), and until then it checks the vault
// with the tool server on every call. A person grants access and then works for minutes:
// the rows time that steady state, not the first seconds after a grant.
const kGrantSettleMs = 3500;
const settleGrant = () => new Promise((resolve) => setTimeout(resolve, kGrantSettleMs));
// One note of 4 MiB (Chinese and English text under headings), read whole: the answer
// grows with the note, and must not grow faster.
const kBigNoteBytes = 4 * 1024 * 1024;
const kBigNoteTargetMs = 100;
const kBigNoteCalls = 20;

if (!fs.existsSync(path.join(options.vault, '.qvl-bench-shape'))) {
  console.error(`mcp bench: no generated vault at ${options.vault}; qvl-notes-bench --vault ${options.vault} makes it`);
  process.exit(1);
}
const vault = fs.realpathSync(options.vault);

const { ClientV1: Client, StdioV1: StdioClientTransport } = await import(
  pathToFileURL(path.join(path.resolve(options.packages), 'official_clients.mjs')).href
);

const sorted = (values) => [...values].sort((a, b) => a - b);
const quantile = (values, q) => {
  const s = sorted(values);
  return s[Math.min(s.length - 1, Math.ceil(q * s.length) - 1)];
};
const median = (values) => {
  const s = sorted(values);
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};

async function timeCalls(client, name, args, count) {
  const times = [];
  for (let i = 0; i < count; ++i) {
    const start = process.hrtime.bigint();
    const result = await client.callTool({ name, arguments: args });
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (result.isError) throw new Error(`${name} failed: ${result.content?.[0]?.text}`);
    times.push(ms);
  }
  return times;
}

function timeRg(word, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    const run = spawnSync('rg', ['-j1', '-i', '-F', '-l', word, vault], { stdio: ['ignore', 'ignore', 'ignore'] });
    if (run.error || (run.status !== 0 && run.status !== 1)) return null;
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

// Times `ours` and `theirs` in alternating rounds, so a machine that gets busier in the
// middle slows both alike.
async function timePair(ours, theirs, count) {
  const rounds = 4;
  const a = [];
  const b = [];
  await ours(kWarmUp);
  await theirs(kWarmUp);
  for (let r = 0; r < rounds; ++r) {
    a.push(...await ours(Math.ceil(count / rounds)));
    b.push(...await theirs(Math.ceil(count / rounds)));
  }
  return [a, b];
}

const pad = (text, n) => text + ' '.repeat(Math.max(0, n - [...text].length));

// One row of `make bench`'s closing table, laid out as qvl::bench::add_summary_row lays
// out those of the other benchmarks.
function addSummaryRow(label, ours, theirs, target) {
  if (!options.summary) return;
  const ratio = ours / theirs;
  const measured = `${ours.toFixed(3)} / ${theirs.toFixed(3)} ms = ${ratio.toFixed(2)}`;
  fs.appendFileSync(options.summary, `${pad(label, 72)} ${measured.padStart(24)}  ${pad(`<= ${target.toFixed(1)}`, 10)} ` +
    `${ratio <= target ? 'PASS' : 'MISS'}\n`);
}

function startPeer(allowed) {
  const entry = path.join(path.resolve(options.peer), 'node_modules', '@modelcontextprotocol',
    'server-filesystem', 'dist', 'index.js');
  const peerClient = new Client({ name: 'qvl-mcp-bench', version: '1.0.0' });
  return peerClient.connect(new StdioClientTransport({ command: process.execPath, args: [entry, allowed], stderr: 'ignore' }))
    .then(() => peerClient);
}

// The first note of the generated vault in name order.
function firstNote(folder, relative = '') {
  for (const entry of fs.readdirSync(path.join(folder, relative), { withFileTypes: true })
    .sort((a, b) => (a.name < b.name ? -1 : 1))) {
    if (entry.name.startsWith('.')) continue;
    const inner = path.join(relative, entry.name);
    if (entry.isFile() && entry.name.endsWith('.md')) return inner;
    if (entry.isDirectory()) {
      const found = firstNote(folder, inner);
      if (found) return found;
    }
  }
  return null;
}

// The desktop program's road: get_status and read_note answered by the running program,
// get_current_note by its page, each beside the peer's call of the same kind.
async function benchDesktopRoad() {
  const { freshFolder, startProgram } = await import('../app/web/tests/gui_harness.mjs');
  const sample = firstNote(vault);
  const deskVault = fs.realpathSync(freshFolder('bench-desktop-vault'));
  fs.mkdirSync(path.join(deskVault, path.dirname(sample)), { recursive: true });
  fs.copyFileSync(path.join(vault, sample), path.join(deskVault, sample));
  const deskConfig = freshFolder('bench-desktop-config');
  fs.writeFileSync(path.join(deskConfig, 'config.json'),
    JSON.stringify({ vault_path: deskVault, last_opened_file: path.join(deskVault, sample), recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: deskConfig } });
  let deskClient;
  let deskPeer;
  try {
    const granted = await app.invoke('agent_save_access', { config: { enabled: true, vaultPath: deskVault, write: false,
      manage: false, export: false, imageDirectories: [], externalDirectories: [], exportDirectory: '' } });
    if (!granted.ok) throw new Error(`agent_save_access failed: ${granted.error}`);
    await settleGrant();
    deskClient = new Client({ name: 'qvl-mcp-bench', version: '1.0.0' });
    await deskClient.connect(new StdioClientTransport({ command: options.server, args: ['--config-dir', deskConfig],
      stderr: 'inherit' }));
    const status = await deskClient.callTool({ name: 'get_status', arguments: {} });
    if (status.isError) throw new Error(`get_status failed: ${status.content?.[0]?.text}`);
    // The page hears of every call the program answers: a read it never heard of took the
    // tool server's local road, and the rows would time the wrong road.
    await app.driver.executeScript(`window.__benchRelay = 0;
      window.__QVL__.listen('qvl-agent-request', () => { window.__benchRelay += 1; });`);
    await timeCalls(deskClient, 'read_note', { path: sample }, 1);
    if ((await app.driver.executeScript('return window.__benchRelay')) === 0) {
      throw new Error('read_note did not reach the desktop program');
    }

    const calls = [
      ['get_status', {}, 'list_allowed_directories', {}, kDesktopTrivialRatioTarget],
      ['read_note', { path: sample }, 'read_text_file', { path: path.join(deskVault, sample) }, null],
      ['get_current_note', {}, 'read_text_file', { path: path.join(deskVault, sample) }, null],
    ];
    if (options.peer) deskPeer = await startPeer(deskVault);
    const rows = [];
    for (const [ourName, ourArgs, theirName, theirArgs, target] of calls) {
      const ours = (n) => timeCalls(deskClient, ourName, ourArgs, n);
      let a;
      let b = null;
      if (deskPeer) {
        [a, b] = await timePair(ours, (n) => timeCalls(deskPeer, theirName, theirArgs, n), options.calls);
      } else {
        await ours(kWarmUp);
        a = await ours(options.calls);
      }
      const ratio = b ? median(a) / median(b) : null;
      const [goal, verdict] = target
        ? [`<= ${target.toFixed(1)}x peer`, ratio === null ? 'no peer' : ratio <= target ? 'PASS' : 'MISS']
        : [`< ${kRoundTripTargetMs} ms`, median(a) < kRoundTripTargetMs ? 'PASS' : 'MISS'];
      rows.push({ label: `${ourName} / ${theirName}`, ours: median(a), p90: quantile(a, 0.9),
        theirs: b ? median(b) : null, ratio, goal, verdict });
      if (target && b) {
        addSummaryRow(`${ourName} through ${path.basename(options.server)}, desktop running / ${theirName}`,
          median(a), median(b), target);
      }
    }

    console.log(`\nMCP round trips with the desktop program running: ${path.basename(options.server)} -> ` +
      `qvl-mcp-server -> agent socket -> quorvel (Xvfb, WebKitGTK) -> page; @modelcontextprotocol/sdk client; ` +
      `note ${sample} (${fs.statSync(path.join(deskVault, sample)).size} bytes); medians of ${options.calls} calls ` +
      `after ${kWarmUp} warm-up, alternating with the peer @modelcontextprotocol/server-filesystem\n`);
    console.log(`${pad('ours / peer', 50)} ${'ours'.padStart(11)} ${'p90'.padStart(11)} ${'peer'.padStart(11)} ` +
      `${'ratio'.padStart(7)}  ${pad('target', 14)} result`);
    for (const row of rows) {
      console.log(`${pad(row.label, 50)} ${row.ours.toFixed(3).padStart(8)} ms ${row.p90.toFixed(3).padStart(8)} ms ` +
        `${row.theirs === null ? '       -   ' : `${row.theirs.toFixed(3).padStart(8)} ms`} ` +
        `${row.ratio === null ? '      -' : row.ratio.toFixed(2).padStart(7)}  ${pad(row.goal, 14)} ${row.verdict}`);
    }
  } finally {
    await deskClient?.close();
    await deskPeer?.close();
    await app.stop();
  }
}

if (options.desktop) {
  await benchDesktopRoad();
  process.exit(0);
}

const config = fs.mkdtempSync(path.join(os.tmpdir(), 'qvl-mcp-bench-'));
let client;
let peer;
let bigClient;
try {
  execFileSync(options.coreDemo, ['authorise', path.join(config, 'config'), vault, 'none'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  if (throughLauncher) await settleGrant();
  const transport = new StdioClientTransport({
    command: options.server,
    args: ['--config-dir', path.join(config, 'config')],
    stderr: 'inherit',
  });
  client = new Client({ name: 'qvl-mcp-bench', version: '1.0.0' });
  await client.connect(transport);

  const first = await client.callTool({ name: 'list_notes', arguments: {} });
  if (first.isError) throw new Error(`list_notes failed: ${first.content?.[0]?.text}`);
  const listing = first.structuredContent;
  const sample = listing.notes[0].path;

  const rows = [];
  const roundTrip = async (label, name, args) => {
    await timeCalls(client, name, args, kWarmUp);
    const times = await timeCalls(client, name, args, options.calls);
    const med = median(times);
    rows.push({ label, med, p90: quantile(times, 0.9), target: `< ${kRoundTripTargetMs} ms`,
      verdict: med < kRoundTripTargetMs ? 'PASS' : 'MISS' });
  };
  await roundTrip('tools/call get_status', 'get_status', {});
  await roundTrip(`tools/call read_note (${path.basename(sample)})`, 'read_note', { path: sample });

  const ratios = [];
  if (options.peer) {
    peer = await startPeer(vault);
    const pairs = [
      ['get_status / list_allowed_directories', ['get_status', {}], ['list_allowed_directories', {}], kTrivialRatioTarget],
      [`read_note / read_text_file (${path.basename(sample)})`, ['read_note', { path: sample }],
        ['read_text_file', { path: path.join(vault, sample) }], kReadRatioTarget],
    ];
    for (const [label, [ourName, ourArgs], [theirName, theirArgs], target] of pairs) {
      const [a, b] = await timePair((n) => timeCalls(client, ourName, ourArgs, n),
        (n) => timeCalls(peer, theirName, theirArgs, n), options.calls);
      const ratio = median(a) / median(b);
      ratios.push({ label, ours: median(a), theirs: median(b), ratio, target,
        verdict: ratio <= target ? 'PASS' : 'MISS' });
      if (throughLauncher) {
        addSummaryRow(`${ourName} through the staged ${path.basename(options.server)} / ${theirName}`,
          median(a), median(b), target);
      }
    }
  }

  // Searching is the vault-sized cost; through MCP it may take the in-process target
  // (1.5x ripgrep, as qvl-notes-bench holds it to) plus one round trip.
  for (const word of [kRareWord, kCommonWord]) {
    await timeCalls(client, 'search_notes', { query: word }, 2);
    const times = await timeCalls(client, 'search_notes', { query: word }, options.searchRuns);
    const found = (await client.callTool({ name: 'search_notes', arguments: { query: word } })).structuredContent.total;
    const rg = timeRg(word, options.searchRuns);
    const med = median(times);
    const allowed = rg ? 1.5 * median(rg) + kRoundTripTargetMs : null;
    rows.push({
      label: `tools/call search_notes "${word}" (${found} notes)`,
      med,
      p90: quantile(times, 0.9),
      target: '<= 1.5x rg + 5 ms',
      verdict: rg ? `${med <= allowed ? 'PASS' : 'MISS'}, rg ${median(rg).toFixed(2)} ms` : 'no rg',
    });
  }

  // The big note lives in a vault of its own beside the configuration, so the generated
  // vault stays as it is.
  const bigVault = path.join(config, 'big-vault');
  fs.mkdirSync(bigVault);
  const section = '## 章节\n\n' + '这是一段中文正文，with some English words and "quotes".\n'.repeat(40) + '\n';
  const sections = section.repeat(Math.floor(kBigNoteBytes / Buffer.byteLength(section)));
  fs.writeFileSync(path.join(bigVault, 'big.md'), sections + 'x'.repeat(kBigNoteBytes - Buffer.byteLength(sections)));
  execFileSync(options.coreDemo, ['authorise', path.join(config, 'big-config'), bigVault, 'none'], {
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  if (throughLauncher) await settleGrant();
  bigClient = new Client({ name: 'qvl-mcp-bench', version: '1.0.0' });
  await bigClient.connect(new StdioClientTransport({
    command: options.server,
    args: ['--config-dir', path.join(config, 'big-config')],
    stderr: 'inherit',
  }));
  await timeCalls(bigClient, 'read_note', { path: 'big.md' }, 2);
  const bigTimes = await timeCalls(bigClient, 'read_note', { path: 'big.md' }, kBigNoteCalls);
  const bigMedian = median(bigTimes);
  rows.push({ label: 'tools/call read_note (a 4 MiB note)', med: bigMedian, p90: quantile(bigTimes, 0.9),
    target: `< ${kBigNoteTargetMs} ms`, verdict: bigMedian < kBigNoteTargetMs ? 'PASS' : 'MISS' });

  console.log(`\nMCP round trips over stdio: ${path.basename(options.server)} without the desktop program, ` +
    `@modelcontextprotocol/sdk client; vault: ${listing.total} notes; ` +
    `median and p90 of ${options.calls} calls after ${kWarmUp} warm-up (${options.searchRuns} for search_notes, ` +
    `${kBigNoteCalls} for the 4 MiB note)\n`);
  console.log(`${pad('operation', 50)} ${'median'.padStart(11)} ${'p90'.padStart(11)}  ${pad('target', 18)} result`);
  for (const row of rows) {
    console.log(`${pad(row.label, 50)} ${row.med.toFixed(2).padStart(8)} ms ${row.p90.toFixed(2).padStart(8)} ms  ` +
      `${pad(row.target, 18)} ${row.verdict}`);
  }
  if (ratios.length) {
    console.log(`\nBeside the peer @modelcontextprotocol/server-filesystem (node ${process.version}), same client, ` +
      `alternating rounds, medians of ${options.calls} calls each\n`);
    console.log(`${pad('ours / peer', 50)} ${'ours'.padStart(11)} ${'peer'.padStart(11)} ${'ratio'.padStart(7)}  ${pad('target', 8)} result`);
    for (const row of ratios) {
      console.log(`${pad(row.label, 50)} ${row.ours.toFixed(3).padStart(8)} ms ${row.theirs.toFixed(3).padStart(8)} ms ` +
        `${row.ratio.toFixed(2).padStart(7)}  ${pad(`<= ${row.target.toFixed(1)}`, 8)} ${row.verdict}`);
    }
  }
} finally {
  await client?.close();
  await peer?.close();
  await bigClient?.close();
  fs.rmSync(config, { recursive: true, force: true });
}
