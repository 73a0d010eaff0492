// The desktop program's shell, in the real program under WebKitWebDriver.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { test } from 'node:test';
import { Key } from 'selenium-webdriver';

import { freshFolder, guiTmp, installTestOpener, program, startProgram, startTrayHost, waitFor } from './gui_harness.mjs';

const home = process.env.HOME;

function configFolder(vault) {
  const folder = freshFolder('config');
  if (vault) {
    writeFileSync(join(folder, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  }
  return folder;
}

async function listenCounting(app, event) {
  await app.driver.executeScript(
    `window.__seen = window.__seen || {}; const name = arguments[0]; window.__seen[name] = [];
     window.__QVL__.listen(name, (payload) => window.__seen[name].push(payload));`,
    event,
  );
  return () => app.driver.executeScript('return window.__seen[arguments[0]]', event);
}

test('the main window, its commands, its permissions, assets and links', async () => {
  const vault = join(home, 'Documents', '笔记');
  mkdirSync(vault, { recursive: true });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFolder(vault) } });
  try {
    // The page asks for its window once it is whole, and the page is drawn shown.
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
    await waitFor('the first drawing', () => app.driver.executeScript('return document.documentElement.dataset.drawnAt !== undefined'));
    assert.equal(await app.driver.executeScript('return document.documentElement.style.visibility'), '');
    // The window's title follows the open note, here the inbox the page made.
    await waitFor('the title', async () => (await app.invoke('plugin:window|title')).value === 'inbox · Quorvel');
    await app.driver.manage().window().setRect({ width: 300, height: 200 });
    const rect = await app.driver.manage().window().getRect();
    assert.ok(rect.width >= 800 && rect.height >= 500, `minimum size kept: ${rect.width}x${rect.height}`);

    const config = await app.invoke('load_config');
    assert.equal(config.ok, true, JSON.stringify(config));
    assert.equal(config.value.vault_path, vault);
    await waitFor('the vault shown', async () => (await app.driver.executeScript('return document.getElementById("vault-path").textContent')) === vault);

    assert.deepEqual(await app.invoke('x'), { ok: false, error: 'Command x not found' });
    assert.deepEqual(await app.invoke('take_opened_files'), { ok: true, value: [] });

    // The page set's policy: no inline script runs.
    assert.equal(
      await app.driver.executeScript(
        `const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.head.append(s);
         return window.__inline ?? null;`,
      ),
      null,
    );

    // Local files: inside the home served, outside refused, links judged by their target.
    mkdirSync(join(home, 'pics'), { recursive: true });
    writeFileSync(join(home, 'pics', '图 1.txt'), 'inside');
    writeFileSync(join(guiTmp, 'outside.txt'), 'outside');
    spawnSync('ln', ['-sf', join(guiTmp, 'outside.txt'), join(home, 'pics', 'leak.txt')]);
    const fetchAsset = (path) =>
      app.driver.executeScript(
        'return fetch("asset://localhost" + encodeURI(arguments[0])).then(r => r.text(), e => "refused")',
        path,
      );
    assert.equal(await fetchAsset(join(home, 'pics', '图 1.txt')), 'inside');
    assert.equal(await fetchAsset(join(guiTmp, 'outside.txt')), 'refused');
    assert.equal(await fetchAsset(join(home, 'pics', 'leak.txt')), 'refused');

    // A print window has the shared built-ins only.
    assert.deepEqual(await app.invoke('plugin:window|create', { label: 'print-1', url: 'print.html' }), { ok: true, value: null });
    const mainHandle = await app.driver.getWindowHandle();
    const printHandle = await waitFor('the print window', async () => (await app.driver.getAllWindowHandles()).find((h) => h !== mainHandle));
    await app.driver.switchTo().window(printHandle);
    await app.ready();
    assert.deepEqual(await app.invoke('plugin:dialog|open'), { ok: false, error: 'Command plugin:dialog|open not allowed by ACL' });
    assert.deepEqual(await app.invoke('plugin:app|version'), { ok: true, value: process.env.QVL_PROGRAM_VERSION });
    assert.deepEqual(await app.invoke('load_config'), { ok: false, error: 'Command load_config not allowed by ACL' }, 'program commands are the main window\'s');
    await app.driver.switchTo().window(mainHandle);
    // Closing a print window ends it: no hiding, no "app://window-hide".
    const hides = await listenCounting(app, 'app://window-hide');
    assert.deepEqual(await app.invoke('test:window|request_close', { label: 'print-1' }), { ok: true, value: null });
    await waitFor('the print window gone', async () => (await app.driver.getAllWindowHandles()).length === 1);
    assert.deepEqual(await app.invoke('plugin:window|is_visible', { label: 'print-1' }), { ok: false, error: '找不到这个窗口' });
    assert.deepEqual(await hides(), []);
    assert.deepEqual(await app.invoke('plugin:window|create', { label: 'print-2', url: 'https://example.com/' }), {
      ok: false,
      error: '打印窗口只能打开程序自己的页面',
    });

    // Links to http go to the system's handler: "_blank", with Ctrl or Shift held, or plain.
    const opened = installTestOpener();
    const server = createServer((request, response) => response.end('<title>remote</title>remote page'));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/page`;
    try {
      // Nothing is fetched from a remote origin, even one that answers.
      assert.equal(await app.driver.executeScript('return fetch(arguments[0]).then(() => "fetched", () => "refused")', url), 'refused');
      await app.driver.executeScript(
        `for (const [id, target] of [['blank', '_blank'], ['same', '']]) {
           const a = document.createElement('a'); a.id = id; a.href = arguments[0] + '?' + id; a.textContent = id;
           if (target) a.target = target; document.body.prepend(a);
         }`,
        url,
      );
      await app.driver.findElement({ id: 'blank' }).click();
      await waitFor('the test opener', () => opened().length > 0);
      assert.deepEqual(opened(), [`${url}?blank`]);
      assert.match(await app.driver.getCurrentUrl(), /^quorvel:\/\/app\//, 'the page stays');
      // A same-window link clicked with Ctrl or Shift held goes to the opener as well.
      for (const [count, key] of [[2, Key.CONTROL], [3, Key.SHIFT]]) {
        const same = await app.driver.findElement({ id: 'same' });
        await app.driver.actions().keyDown(key).click(same).keyUp(key).perform();
        await waitFor('the test opener', () => opened().length === count);
        assert.equal(opened()[count - 1], `${url}?same`);
        assert.match(await app.driver.getCurrentUrl(), /^quorvel:\/\/app\//, 'the page stays');
      }
      await app.driver.findElement({ id: 'same' }).click();
      await waitFor('the test opener', () => opened().length === 4);
      assert.equal(opened()[3], `${url}?same`);
      assert.match(await app.driver.getCurrentUrl(), /^quorvel:\/\/app\//, 'the page stays');
    } finally {
      server.close();
    }
  } finally {
    await app.stop();
  }
});

test('closing hides the window; quitting from the tray goes through the page', async () => {
  const host = await startTrayHost();
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFolder(null) } });
  try {
    const hides = await listenCounting(app, 'app://window-hide');
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });
    await app.invoke('test:window|request_close', { label: 'main' });
    await waitFor('app://window-hide', async () => (await hides()).length === 1);
    // The window hides once the session bus has said that a tray host is there, which
    // can come after the event.
    await waitFor('the window hidden', async () => (await app.invoke('plugin:window|is_visible')).value === false);
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: false });
    assert.deepEqual(await hides(), [null]);
    assert.equal(app.exitStatus(), null, 'the process lives on');

    await app.invoke('test:tray|activate', { id: 'show' });
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true });

    // The page saves and calls exit_app itself.
    app.invoke('test:tray|activate', { id: 'quit' }).catch(() => {});
    await waitFor('the program to end', () => app.exitStatus() !== null);
    assert.equal(app.exitStatus(), 0);
  } finally {
    await app.stop();
    host.stop();
  }
});

test('a later launch hands its files over and ends', async () => {
  const host = await startTrayHost();
  // No QVL_CONFIG_DIR: only then does the program keep to one instance.
  const app = await startProgram({ env: { QVL_CONFIG_DIR: undefined } });
  try {
    const openFiles = await listenCounting(app, 'open-file');
    const elsewhere = freshFolder('elsewhere');
    writeFileSync(join(elsewhere, 'a.md'), '# a');
    writeFileSync(join(elsewhere, 'b.md'), '# b');
    const a = realpathSync(join(elsewhere, 'a.md'));
    const b = realpathSync(join(elsewhere, 'b.md'));
    const env = { ...process.env };
    delete env.QVL_CONFIG_DIR;
    delete env.DISPLAY;  // handed over before a display is ever needed

    await app.invoke('plugin:window|hide');
    const later = spawnSync(program, ['a.md', `file://${encodeURI(b)}`, 'notes.txt'], { cwd: elsewhere, env, timeout: 10000 });
    assert.equal(later.status, 0, later.stderr?.toString());
    await waitFor('open-file', async () => (await openFiles()).length === 1);
    assert.deepEqual(await openFiles(), [[a, b]]);
    assert.deepEqual(await app.invoke('plugin:window|is_visible'), { ok: true, value: true }, 'raised');
    assert.deepEqual(await app.invoke('take_opened_files'), { ok: true, value: [] }, 'the page took them');

    await app.invoke('plugin:window|hide');
    const bare = spawnSync(program, [], { cwd: elsewhere, env, timeout: 10000 });
    assert.equal(bare.status, 0, bare.stderr?.toString());
    await waitFor('the window raised', async () => (await app.invoke('plugin:window|is_visible')).value === true);
    assert.equal((await openFiles()).length, 1, 'no files, no event');
  } finally {
    await app.stop();
    host.stop();
  }
});
