// The desktop program's windows beyond the basics, in the real program under
// WebKitWebDriver: printing to PDF, files dropped on the window, a crashed page, closing
// without a tray, and events sent before the page listens.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { By, Key } from 'selenium-webdriver';

import { freshFolder, program, startProgram, startTrayHost, vaultWith, waitFor } from './gui_harness.mjs';

function configFolder() {
  return freshFolder('config');
}

async function listenCounting(app, event) {
  await app.driver.executeScript(
    `window.__seen = window.__seen || {}; const name = arguments[0]; window.__seen[name] = [];
     window.__QVL__.listen(name, (payload) => window.__seen[name].push(payload));`,
    event,
  );
  return () => app.driver.executeScript('return window.__seen[arguments[0]]', event);
}

async function openPrintWindow(app, label) {
  const mainHandle = await app.driver.getWindowHandle();
  const before = await app.driver.getAllWindowHandles();
  assert.deepEqual(await app.invoke('plugin:window|create', { label, url: 'print.html' }), { ok: true, value: null });
  const handle = await waitFor(`the window ${label}`, async () =>
    (await app.driver.getAllWindowHandles()).find((h) => !before.includes(h)),
  );
  await app.driver.switchTo().window(handle);
  await app.ready();
  return mainHandle;
}

test('a print window prints itself into a PDF file, replacing only a whole one', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFolder() } });
  try {
    const out = freshFolder('pdf');
    await openPrintWindow(app, 'print-pdf');
    await app.driver.executeScript('document.getElementById("print-root").textContent = "打印的内容 printed"');

    const fresh = join(out, '笔记.pdf');
    assert.deepEqual(await app.invoke('plugin:webview|print_to_pdf', { path: fresh }), { ok: true, value: null });
    assert.equal(readFileSync(fresh).subarray(0, 4).toString('latin1'), '%PDF');

    // An existing file is replaced by the new PDF.
    const existing = join(out, 'old.pdf');
    writeFileSync(existing, 'an earlier export');
    assert.deepEqual(await app.invoke('plugin:webview|print_to_pdf', { path: existing }), { ok: true, value: null });
    assert.equal(readFileSync(existing).subarray(0, 4).toString('latin1'), '%PDF');

    // Failures are answered, and leave nothing behind.
    for (const [path, error] of [
      ['relative.pdf', /路径必须是绝对路径/],
      [join(out, 'missing-folder', 'x.pdf'), /No such file or directory/],
    ]) {
      const answer = await app.invoke('plugin:webview|print_to_pdf', { path });
      assert.equal(answer.ok, false, path);
      assert.match(answer.error, error);
    }
    assert.equal(existsSync(join(out, 'missing-folder')), false);
    assert.deepEqual(readdirSync(out).sort(), ['old.pdf', '笔记.pdf'], 'no temporary file left');
    const cache = join(process.env.XDG_CACHE_HOME, 'com.pellow.quorvel');
    assert.deepEqual(readdirSync(cache).filter((name) => name.startsWith('print-')), [], 'no scratch folder left');
  } finally {
    await app.stop();
  }
});

test('files dropped on the window from outside reach its page as absolute paths', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFolder() } });
  try {
    const drops = await listenCounting(app, 'app://file-drop');
    const folder = freshFolder('dropped');
    const files = ['a b.md', '图.png'].map((name) => join(folder, name));
    for (const file of files) writeFileSync(file, 'x');
    await app.driver.manage().window().setRect({ x: 0, y: 0 });
    const drag = spawnSync('/usr/bin/python3', [new URL('./drag_files.py', import.meta.url).pathname, '600', '400', ...files], {
      encoding: 'utf8',
      timeout: 60000,
    });
    assert.equal(drag.stdout.trim(), 'dropped', drag.stderr);
    await waitFor('app://file-drop', async () => (await drops()).length === 1);
    const [drop] = await drops();
    assert.deepEqual(drop.paths, files);
    assert.ok(Math.abs(drop.position.x - 600) <= 2 && Math.abs(drop.position.y - 400) <= 2, JSON.stringify(drop.position));
    assert.match(await app.driver.getCurrentUrl(), /^quorvel:\/\/app\/index\.html/, 'the page did not open the file');
  } finally {
    await app.stop();
  }
});

test('a crashed page process is reloaded with the text typed before, which the program can still save and quit', async () => {
  const host = await startTrayHost();
  const { vault, config } = vaultWith({ '草稿.md': '# 草稿\n' });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    // Typed, and not yet saved by the timed save when the page's process dies.
    await app.driver.findElement(By.css('.cm-content')).click();
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).sendKeys('\n崩溃前输入').perform();
    await waitFor('the typed text in the editor', () =>
      app.driver.executeScript('return document.querySelector(".cm-content").textContent.includes("崩溃前输入")'),
    );
    await sleep(2000);  // the page hands its unsaved text to the program after a short pause
    assert.equal(readFileSync(join(vault, '草稿.md'), 'utf8'), '# 草稿\n');
    const [webProcess] = app.childPids('WebKitWebProcess');
    assert.ok(webProcess, 'the page has a web process of its own');
    process.kill(webProcess, 'SIGKILL');
    // The driver gives up a session whose page crashed; the program must not. The page
    // loaded again starts a web process of its own.
    await waitFor('the page loaded again', () => app.childPids('WebKitWebProcess').some((pid) => pid !== webProcess), {
      timeoutMs: 60000,
    });
    // "退出" from the tray's own menu reaches the reloaded page (kept for it until it
    // listens), which saves the text it took back and ends the program.
    assert.equal(await host.click('退出'), 'clicked');
    await waitFor('the program to end', () => app.exitStatus() !== null, { timeoutMs: 60000 });
    assert.equal(app.exitStatus(), 0);
    assert.match(readFileSync(join(vault, '草稿.md'), 'utf8'), /^# 草稿\n+崩溃前输入\n*$/);
  } finally {
    await app.stop();
    host.stop();
  }
});

test('with no tray to bring it back, closing the main window never hides it', async () => {
  // No StatusNotifier host on this session bus.
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFolder() } });
  try {
    const hides = await listenCounting(app, 'app://window-hide');
    await app.invoke('test:window|request_close', { label: 'main' });
    await waitFor('app://window-hide', async () => (await hides()).length === 1);
    assert.deepEqual(await hides(), [null]);
    // Minimised, not hidden (without a window manager the minimise request changes nothing
    // visible, so the window simply stays shown).
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
    assert.equal(app.exitStatus(), null, 'the process lives on');
  } finally {
    await app.stop();
  }
});

test('an "open-file" sent before the page listens is delivered at its first listen', async () => {
  const host = await startTrayHost();
  // No QVL_CONFIG_DIR: only then does a later launch hand its files over.
  const app = await startProgram({ env: { QVL_CONFIG_DIR: undefined } });
  try {
    // A page of the set that listens for nothing: from the program's side the same as a
    // page still loading.
    await app.driver.get('quorvel://app/print.html');
    await app.ready();
    const folder = freshFolder('handed');
    writeFileSync(join(folder, 'a.md'), '# a');
    const env = { ...process.env };
    delete env.QVL_CONFIG_DIR;
    const later = spawnSync(program, ['a.md'], { cwd: folder, env, timeout: 20000 });
    assert.equal(later.status, 0, later.stderr?.toString());

    const openFiles = await listenCounting(app, 'open-file');
    await waitFor('open-file', async () => (await openFiles()).length === 1);
    assert.deepEqual(await openFiles(), [[realpathSync(join(folder, 'a.md'))]]);

    // The files also wait in the queue, for the main page when it loads.
    await app.driver.get('quorvel://app/index.html');
    await app.ready();
    // The main page took it for its import: opened, or the import's failure shown.
    await waitFor('the file taken for import', () =>
      app.driver.executeScript(
        `return document.getElementById("note-title").textContent === "a" ||
           [...document.querySelectorAll(".notice")].some((n) => n.textContent.includes("导入失败"))`,
      ),
    );
    assert.deepEqual(await app.invoke('take_opened_files'), { ok: true, value: [] });
  } finally {
    await app.stop();
    host.stop();
  }
});
