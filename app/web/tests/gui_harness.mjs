// Drives the real desktop program through WebKitWebDriver. Used inside
// app/shell/tests/run-gui-tests, which provides the display, the session bus and the
// private HOME (QVL_GUI_TMP).
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync, existsSync } from 'node:fs';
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

function freePort() {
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

// One program under one driver. `env` is added to the program's environment (the driver
// passes its own on); a key set to undefined is removed. The program runs through a
// wrapper that records its exit status and the moment it was started.
export async function startProgram({ env = {}, args = [], folder = freshFolder('app') } = {}) {
  const statusFile = join(folder, 'exit-status');
  const startedFile = join(folder, 'started-at');
  const wrapper = join(folder, 'quorvel-under-test');
  writeFileSync(
    wrapper,
    `#!/bin/sh\ndate +%s%3N > '${startedFile}'\n'${program}' "$@"\necho $? > '${statusFile}'\n`,
  );
  chmodSync(wrapper, 0o755);
  const port = await freePort();
  const driverEnv = { ...process.env };
  for (const [key, value] of Object.entries(env)) {
    if (value === undefined) delete driverEnv[key];
    else driverEnv[key] = value;
  }
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'ignore', 'inherit'] });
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
  const app = {
    driver,
    folder,
    exitStatus: () => (existsSync(statusFile) ? Number(readFileSync(statusFile, 'utf8').trim()) : null),
    startedAt: () => Number(readFileSync(startedFile, 'utf8').trim()),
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
export function startTrayHost() {
  const child = spawn('/usr/bin/python3', [new URL('./fake_tray_host.py', import.meta.url).pathname], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', () => resolve({ stop: () => child.kill() }));
  });
}
