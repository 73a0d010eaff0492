// What the launcher's end-to-end tests share: the official clients, an install laid out
// by scripts/stage-install (the real qvl-update steps) from the test build's programs, a vault with a grant, the
// update lease as the installer writes it, and a look at the launcher's child process.
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set (see mcp-launcher/CMakeLists.txt)`);
  return value;
};
export const launcherProgram = env('QVL_MCP_LAUNCHER');
export const serverProgram = env('QVL_MCP_SERVER');
export const coreDemo = env('QVL_CORE_DEMO');
export const stageScript = env('QVL_STAGE_INSTALL');
export const updateProgram = env('QVL_UPDATE');
const packages = env('QVL_MCP_E2E_PACKAGES');
// The version of the build: the tool server's folder in an install and its own answers.
export const programVersion = env('QVL_PROGRAM_VERSION');

const { ClientV1, StdioV1, ClientV2, StdioV2 } = await import(
  pathToFileURL(path.join(packages, 'official_clients.mjs')).href
);

// The two official clients, each as a way to start a program and connect to it.
export const clients = {
  'sdk 1.32.2': { Client: ClientV1, Stdio: StdioV1 },
  'client 2.5.0': { Client: ClientV2, Stdio: StdioV2 },
};

// A connected client; `stderr()` is what the program (and its children) wrote there.
export async function connect(flavour, command, configDir) {
  const { Client, Stdio } = clients[flavour];
  const transport = new Stdio({ command, args: ['--config-dir', configDir], stderr: 'pipe' });
  let stderr = '';
  transport.stderr.on('data', (chunk) => {
    stderr += chunk.toString('utf8');
  });
  const client = new Client({ name: 'qvl-launcher-e2e', version: '1.0.0' });
  await client.connect(transport);
  return { client, transport, pid: transport.pid, stderr: () => stderr };
}

export const sha256 = (file) => createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// A folder of this test's own, removed by the caller.
export const tempFolder = (label) => fs.mkdtempSync(path.join(os.tmpdir(), `qvl-launcher-e2e-${label}-`));

// The test build's programs side by side, the way a build folder holds them, so the
// script stages exactly the programs under test (and the desktop program's stand-in)
// with the installer under test.
function binFolder(root) {
  const bin = path.join(root, 'bin');
  if (!fs.existsSync(bin)) {
    fs.mkdirSync(bin);
    fs.symlinkSync(launcherProgram, path.join(bin, 'qvl-mcp'));
    fs.symlinkSync(serverProgram, path.join(bin, 'qvl-mcp-server'));
    fs.symlinkSync(updateProgram, path.join(bin, 'qvl-update'));
  }
  return bin;
}

// Lays out (or updates) the install `root`/install with the script `make stage` runs;
// answers the install folder.
export function stage(root, version) {
  const install = path.join(root, 'install');
  const args = [binFolder(root), install];
  if (version) args.push(version);
  execFileSync(stageScript, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  return install;
}

// A small vault and a configuration folder granting access to it, written by the agent
// core's own grant writer.
export function makeVault(root, name, notes) {
  const vault = path.join(root, name);
  fs.mkdirSync(vault, { recursive: true });
  for (const [relative, text] of Object.entries(notes)) fs.writeFileSync(path.join(vault, relative), text);
  return vault;
}
export function authorise(configDir, vault, rights = 'write,manage') {
  execFileSync(coreDemo, ['authorise', configDir, vault, rights], { stdio: 'ignore' });
}

// The update lease as the installer takes it: the record written to ".qvl-update.tmp"
// and renamed over ".qvl-update.json", naming a live process and its start time.
export function takeLease(install, pid = process.pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const started = stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19];
  fs.writeFileSync(path.join(install, '.qvl-update.tmp'), `{"owner":${pid},"started":${started}}`);
  fs.renameSync(path.join(install, '.qvl-update.tmp'), path.join(install, '.qvl-update.json'));
}
// Released as "verify" and "cancel" release it: the record is deleted.
export function releaseLease(install) {
  fs.rmSync(path.join(install, '.qvl-update.json'));
}

// The live (not zombie) children of `pid`, with the program each runs.
export function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    if (Number(fields[1]) !== pid || fields[0] === 'Z' || fields[0] === 'X') continue;
    let exe = '';
    try {
      exe = fs.readlinkSync(`/proc/${entry}/exe`);
    } catch {
      continue;
    }
    found.push({ pid: Number(entry), exe });
  }
  return found;
}

// The launcher's one tool server: its pid and program.
export function toolServerOf(launcherPid) {
  const children = childrenOf(launcherPid).filter((c) => path.basename(c.exe) === 'qvl-mcp-server');
  if (children.length !== 1) throw new Error(`expected one tool server, found ${JSON.stringify(children)}`);
  return children[0];
}

// Polls `check` every 20 ms until it holds; false once `limitMs` has passed.
export async function eventually(check, limitMs = 15000) {
  const end = Date.now() + limitMs;
  for (;;) {
    if (check()) return true;
    if (Date.now() > end) return false;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The socket of the desktop program for `configDir`, where the tool server looks for it:
// "qvl-agent-" and the SHA-256 of the folder's text, in the user's runtime folder when
// that is private, else in /tmp/qvl-<uid>.
function agentSocketPath(configDir) {
  const uid = process.getuid();
  let folder = `/run/user/${uid}`;
  try {
    const s = fs.lstatSync(folder);
    if (!s.isDirectory() || s.uid !== uid || (s.mode & 0o777) !== 0o700) throw new Error('not private');
  } catch {
    folder = `/tmp/qvl-${uid}`;
    fs.mkdirSync(folder, { recursive: true, mode: 0o700 });
  }
  const name = 'qvl-agent-' + createHash('sha256').update(configDir).digest('hex') + '.sock';
  return path.join(folder, name);
}

// A stand-in for the running desktop program on the agent socket of `configDir`: every
// request line is kept with its connection until the test answers it. `open` counts the
// connections not yet answered and `most` the largest number open at once.
export async function listenAsDesktop(configDir) {
  const socketPath = agentSocketPath(configDir);
  fs.rmSync(socketPath, { force: true });
  const desktop = { requests: [], open: 0, most: 0, waiters: [] };
  const server = net.createServer((socket) => {
    desktop.open += 1;
    desktop.most = Math.max(desktop.most, desktop.open);
    let buffer = '';
    let answered = false;
    const close = () => {
      if (!answered) desktop.open -= 1;
      answered = true;
    };
    socket.on('data', (chunk) => {
      buffer += chunk.toString('utf8');
      const end = buffer.indexOf('\n');
      if (end < 0) return;
      const request = JSON.parse(buffer.slice(0, end));
      request.answer = (value) => {
        close();
        socket.end(JSON.stringify({ ok: true, value }) + '\n');
      };
      desktop.requests.push(request);
      for (const w of [...desktop.waiters]) w();
    });
    socket.on('close', close);
    socket.on('error', () => {});
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(socketPath, resolve);
  });
  // The next request not yet taken, once it has arrived.
  let taken = 0;
  desktop.next = () =>
    new Promise((resolve) => {
      const check = () => {
        if (desktop.requests.length > taken) {
          desktop.waiters.splice(desktop.waiters.indexOf(check), 1);
          resolve(desktop.requests[taken++]);
        }
      };
      desktop.waiters.push(check);
      check();
    });
  desktop.close = () =>
    new Promise((resolve) => {
      server.close(() => {
        fs.rmSync(socketPath, { force: true });
        resolve();
      });
    });
  return desktop;
}
