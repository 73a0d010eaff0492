// Drives the real desktop program through WebKitWebDriver. Used inside
// app/shell/tests/run-gui-tests, which provides the display, the session bus and the
// private HOME (QVL_GUI_TMP).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync, chmodSync, existsSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder } from 'selenium-webdriver';

export const program = process.env.QVL_QUORVEL;
export const guiTmp = process.env.QVL_GUI_TMP;
if (!program || !guiTmp) throw new Error('run me through app/shell/tests/run-gui-tests');

export function freshFolder(name) {
  mkdirSync(join(guiTmp, 'cases'), { recursive: true });
  return mkdtempSync(join(guiTmp, 'cases', `${name}-`));
}

// A vault of `notes` (relative path → text) and a configuration folder whose settings open it.
export function vaultWith(notes) {
  const vault = realpathSync(freshFolder('vault'));
  for (const [relative, text] of Object.entries(notes)) {
    mkdirSync(join(vault, relative, '..'), { recursive: true });
    writeFileSync(join(vault, relative), text);
  }
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  return { vault, config };
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function waitFor(what, check, { timeoutMs = 20000, stepMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

// Clicks `buttonId` in the window the driver is on, a button that closes that window, and
// waits until the window is gone. The click comes after the script has answered, but the
// window may still close before WebDriver has read the answer, which then fails to parse
// ("Could not parse script result"): a lost answer of this script is no failure.
export async function closeWindowWith(driver, buttonId) {
  const handle = await driver.getWindowHandle();
  try {
    await driver.executeScript(`setTimeout(() => document.getElementById(${JSON.stringify(buttonId)}).click(), 0)`);
  } catch (error) {
    if (!/Could not parse script result|no such window/i.test(String(error?.message))) throw error;
  }
  await waitFor(`the window to close (${buttonId})`, async () => !(await driver.getAllWindowHandles()).includes(handle));
}

function childPids(parent, name = '') {
  const found = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch {
      continue;  // ended meanwhile
    }
    const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
    if (ppid === parent && comm.startsWith(name.slice(0, 15))) found.push(Number(entry));
  }
  return found;
}

// WebKitWebDriver picks its program's remote-inspector port itself, and two drivers that
// start a session at the same moment can be handed the same port: one then takes over the
// other's program. Sessions are therefore started one at a time across the whole machine
// (every test run, every build folder), through a lock folder that names its holder.
const startLock = join('/tmp', `qvl-gui-start-${process.getuid()}.lock`);

// A holder that ended, or that held the lock far longer than a session start takes, has
// left it behind.
function holderAlive() {
  let since;
  try {
    since = Date.now() - statSync(startLock).mtimeMs;
  } catch {
    return false;
  }
  let pid;
  try {
    pid = Number(readFileSync(join(startLock, 'pid'), 'utf8'));
  } catch {
    return since < 5000;  // its holder is still writing it
  }
  try {
    process.kill(pid, 0);
  } catch (error) {
    if (error.code !== 'EPERM') return false;
  }
  return since < 90000;
}

async function withStartLock(body) {
  for (;;) {
    try {
      mkdirSync(startLock);
      writeFileSync(join(startLock, 'pid'), String(process.pid));
      break;
    } catch (error) {
      if (error.code !== 'EEXIST') throw error;
      if (!holderAlive()) rmSync(startLock, { recursive: true, force: true });
      else await sleep(50);
    }
  }
  try {
    return await body();
  } finally {
    rmSync(startLock, { recursive: true, force: true });
  }
}

// One program under one driver. `env` is added to the program's environment (the driver
// passes its own on); a key set to undefined is removed. The program runs through a
// wrapper that records its exit status and the moment it was started; `launch` is a
// command that runs the program (its words, the program's path and arguments appended).
export async function startProgram({ env = {}, args = [], folder = freshFolder('app'), launch = [] } = {}) {
  const statusFile = join(folder, 'exit-status');
  const startedFile = join(folder, 'started-at');
  const wrapperPidFile = join(folder, 'wrapper-pid');
  const wrapper = join(folder, 'quorvel-under-test');
  writeFileSync(
    wrapper,
    `#!/bin/sh\ndate +%s%3N > '${startedFile}'\necho $$ > '${wrapperPidFile}'\n${launch.map((word) => `'${word}' `).join('')}'${program}' "$@"\necho $? > '${statusFile}'\n`,
  );
  chmodSync(wrapper, 0o755);
  const driverEnv = { ...process.env };
  for (const [key, value] of Object.entries(env)) {
    if (value === undefined) delete driverEnv[key];
    else driverEnv[key] = value;
  }
  const { driverProcess, driver } = await withStartLock(async () => {
    const port = await freePort();
    const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'ignore', 'inherit'] });
    try {
      await waitFor('the driver', async () => {
        try {
          const answer = await fetch(`http://127.0.0.1:${port}/status`);
          return answer.ok;
        } catch {
          return false;
        }
      });
      const driver = await new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({
          browserName: 'Quorvel',
          'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation', ...args] },
        })
        .build();
      return { driverProcess, driver };
    } catch (error) {
      driverProcess.kill();
      throw error;
    }
  });
  const app = {
    driver,
    folder,
    exitStatus: () => (existsSync(statusFile) ? Number(readFileSync(statusFile, 'utf8').trim()) : null),
    startedAt: () => Number(readFileSync(startedFile, 'utf8').trim()),
    // The program's own process and its children whose name begins with `name`, such as
    // its web processes ("WebKitWebProcess").
    programPid: () => childPids(Number(readFileSync(wrapperPidFile, 'utf8').trim()))[0],
    childPids: (name) => childPids(app.programPid(), name),
    async invoke(name, args = {}) {
      return driver.executeScript(
        'return window.__QVL__.invoke(arguments[0], arguments[1]).then(v => ({ ok: true, value: v }), e => ({ ok: false, error: e }))',
        name,
        args,
      );
    },
    async ready() {
      await waitFor('the page', () => driver.executeScript('return document.documentElement.dataset.ready === "true"'));
    },
    async stop() {
      try {
        await driver.quit();
      } catch {
        // The program may have ended already.
      }
      driverProcess.kill();
    },
  };
  await app.ready();
  return app;
}

// The D-Bus names a tray host answers on, so the program sees a StatusNotifier host.
// `click(label)` picks an entry of the program's tray menu through the menu's own D-Bus
// interface, as a desktop's tray does; it answers "clicked" or "missing". After `hold()` the
// next "is a host registered?" waits until the program has answered a call on its tray
// menu; `nextLine()` then says "answered while held" or why not.
export function startTrayHost() {
  const child = spawn('/usr/bin/python3', [new URL('./fake_tray_host.py', import.meta.url).pathname], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = [];
  const waiting = [];
  let rest = '';
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    for (let end = rest.indexOf('\n'); end >= 0; end = rest.indexOf('\n')) {
      lines.push(rest.slice(0, end));
      rest = rest.slice(end + 1);
    }
    while (lines.length > 0 && waiting.length > 0) waiting.shift()(lines.shift());
  });
  const nextLine = () => new Promise((resolve) => {
    if (lines.length > 0) resolve(lines.shift());
    else waiting.push(resolve);
  });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    nextLine().then(() =>
      resolve({
        stop: () => child.kill(),
        // Resolves once the host holds; `nextLine` then tells how the held answer went.
        hold() {
          child.stdin.write('hold\n');
          return nextLine();
        },
        nextLine,
        click(label) {
          child.stdin.write(`click ${label}\n`);
          return nextLine();
        },
      }),
    );
  });
}

// Registers a handler for http links whose program writes each URL it gets to a file:
// the system's default handler, as GIO finds it in the XDG folders of the test.
export function installTestOpener() {
  const record = join(guiTmp, 'opened-urls');
  const script = join(guiTmp, 'test-opener');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(process.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'qvl-test-opener.desktop'),
    `[Desktop Entry]\nType=Application\nName=Test opener\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(process.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=qvl-test-opener.desktop\nx-scheme-handler/https=qvl-test-opener.desktop\n',
  );
  return () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
}
