// The bridge between the page and the shell in the real program under WebKitWebDriver:
// what reaches the program of a call, bytes beside a call's other arguments written whole,
// events for names nobody listened to yet, answers that come while dialogs or the file manager
// still wait, the shell's own failure texts, and answers that come late, after the page
// reloaded and after the window closed; closing while the tray takes its time to say it is
// there; and the window's class, which the desktop entry names.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import { freshFolder, startProgram, startTrayHost, waitFor } from './gui_harness.mjs';

// Starts a call without waiting for it; `answer(key)` is its outcome once there.
async function startCall(app, key, name, args = {}) {
  await app.driver.executeScript(
    `window.__calls = window.__calls || {};
     const key = arguments[0];
     window.__QVL__.invoke(arguments[1], arguments[2]).then(
       (value) => { window.__calls[key] = { ok: true, value }; },
       (error) => { window.__calls[key] = { ok: false, error }; });`,
    key,
    name,
    args,
  );
}

function answer(app, key) {
  return app.driver.executeScript('return (window.__calls || {})[arguments[0]] || null', key);
}

// Presses a button ("ok", "cancel") of the open dialog titled `title`; `shown` only waits
// for it to be on the screen.
async function respond(app, title, button) {
  assert.deepEqual(await app.invoke('test:dialog|respond', { title, button }), { ok: true, value: true }, title);
}

function shown(app, title) {
  return waitFor(`the dialog ${title}`, async () => (await app.invoke('test:dialog|respond', { title })).value);
}

function startFileManager() {
  const child = spawn('/usr/bin/python3', [new URL('./fake_file_manager.py', import.meta.url).pathname], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = [];
  child.stdout.on('data', (chunk) => lines.push(...String(chunk).split('\n').filter(Boolean)));
  return {
    lines,
    ready: () => waitFor('the file manager', () => lines.includes('ready')),
    release: () => child.stdin.write('release\n'),
    stop: () => child.kill(),
  };
}

describe('the bridge', () => {
  let app;
  before(async () => {
    app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  });
  after(async () => {
    await app.stop();
  });

  test('raw bytes reach the program as bytes, every other payload as JSON', async () => {
    const cases = [
      ['new Uint8Array([1, 2, 255, 0])', { raw: true, hex: '0102ff00', args: '{}' }],
      ['new Uint8Array(0)', { raw: true, hex: '', args: '{}' }],
      ['Uint8Array.from({ length: 256 }, (_, i) => i)', { raw: true, hex: [...Array(256).keys()].map((i) => i.toString(16).padStart(2, '0')).join(''), args: '{}' }],
      ['new Uint8Array([9, 8, 7, 6]).subarray(1, 3)', { raw: true, hex: '0807', args: '{}' }],
      ['{ path: "/a" }', { raw: false, hex: '', args: '{"path":"/a"}' }],
      ['undefined', { raw: false, hex: '', args: '{}' }],
    ];
    for (const [payload, reached] of cases) {
      const echoed = await app.driver.executeScript(`return window.__QVL__.invoke('test:bridge|echo', ${payload})`);
      assert.deepEqual(echoed, reached, payload);
    }
    // A megabyte whole, every byte value in place.
    const big = await app.driver.executeScript(
      `const bytes = new Uint8Array(1 << 20); for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 255;
       return window.__QVL__.invoke('test:bridge|echo', bytes).then((r) => [r.raw, r.hex.length, r.hex.slice(0, 8), r.hex.slice(-4)])`,
    );
    assert.deepEqual(big, [true, 2 << 20, '00070e15', 'f2f9']);
  });

  test('bytes travel beside the other arguments and are written whole', async () => {
    const cases = [
      ['{ path: "/a", data: new Uint8Array([0, 1, 255]) }', { raw: false, hex: '', args: '{"path":"/a"}', byteArgs: { data: '0001ff' } }],
      ['{ empty: new Uint8Array(0), part: new Uint8Array([9, 8, 7]).subarray(1), text: "é" }', { raw: false, hex: '', args: '{"text":"é"}', byteArgs: { empty: '', part: '0807' } }],
      ['{ list: [1, 2], nested: { at: 1 } }', { raw: false, hex: '', args: '{"list":[1,2],"nested":{"at":1}}' }],
    ];
    for (const [payload, reached] of cases) {
      const echoed = await app.driver.executeScript(`return window.__QVL__.invoke('test:bridge|echo', ${payload})`);
      assert.deepEqual(echoed, reached, payload);
    }

    // A few megabytes of every byte value, written as sent, into the program's own cache
    // folder (where its commands may write without a vault).
    const folder = join(process.env.XDG_CACHE_HOME, 'com.pellow.quorvel', 'bridge-bytes');
    const expected = Buffer.alloc((3 << 20) + 5);
    for (let i = 0; i < expected.length; i++) expected[i] = (i * 7 + (i >> 8)) & 255;
    const written = await app.driver.executeScript(
      `const bytes = new Uint8Array(arguments[1]); for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + (i >> 8)) & 255;
       return window.__QVL__.invoke('write_binary_file', { path: arguments[0], data: bytes }).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }))`,
      join(folder, 'every-value.bin'),
      expected.length,
    );
    assert.deepEqual(written, { ok: true, value: null });
    assert.ok(readFileSync(join(folder, 'every-value.bin')).equals(expected), 'the file holds the bytes sent');
    // The array of numbers is still read as before, and refused as before.
    assert.deepEqual(await app.invoke('write_binary_file', { path: join(folder, 'list.bin'), data: [0, 255, 7] }), { ok: true, value: null });
    assert.deepEqual([...readFileSync(join(folder, 'list.bin'))], [0, 255, 7]);
    assert.deepEqual(await app.invoke('write_binary_file', { path: join(folder, 'refused.bin'), data: [1, 256] }), {
      ok: false,
      error: 'invalid args `data` for command `write_binary_file`: invalid value: integer `256`, expected u8',
    });
    assert.equal(existsSync(join(folder, 'refused.bin')), false);
  });

  // The page emits events for a name no page listens to; what the window keeps of them for
  // a page that has not listened yet stays bounded, the newest kept.
  test('events for a name nobody listened to are kept within a bound', async () => {
    const sent = 400;
    const kept = 256;
    await app.driver.executeScript(
      `return (async () => { for (let i = 0; i < arguments[0]; i++) await window.__QVL__.invoke('plugin:event|emit', { event: 'nobody-listens', payload: i }); })()`,
      sent,
    );
    await app.driver.executeScript(`window.__heard = []; window.__QVL__.listen('nobody-listens', (payload) => window.__heard.push(payload))`);
    const heard = await waitFor('the kept events', async () => {
      const now = await app.driver.executeScript('return window.__heard');
      return now.at(-1) === sent - 1 ? now : null;
    });
    assert.deepEqual(heard, Array.from({ length: kept }, (_, i) => sent - kept + i), 'the newest, in the order they were sent');
  });

  test('a dialog answers while a later one is still open', async () => {
    await startCall(app, 'file', 'plugin:dialog|open', { title: '选一个文件' });
    await shown(app, '选一个文件');
    await startCall(app, 'first', 'plugin:dialog|confirm', { title: '第一个', message: '先问的' });
    await shown(app, '第一个');
    await respond(app, '选一个文件', 'cancel');
    assert.deepEqual(await waitFor('the file dialog answer', () => answer(app, 'file')), { ok: true, value: null });
    await startCall(app, 'second', 'plugin:dialog|confirm', { title: '第二个', message: '后问的' });
    await shown(app, '第二个');
    await respond(app, '第一个', 'ok');
    assert.deepEqual(await waitFor('the first answer', () => answer(app, 'first')), { ok: true, value: true });
    assert.equal(await answer(app, 'second'), null, 'the second dialog still waits');
    await respond(app, '第二个', 'cancel');
    assert.deepEqual(await waitFor('the second answer', () => answer(app, 'second')), { ok: true, value: false });
  });

  test('the window answers while the file manager takes its time to reveal a file', async () => {
    const manager = startFileManager();
    try {
      await manager.ready();
      await startCall(app, 'reveal', 'plugin:opener|reveal_item_in_dir', { path: '/tmp/笔记 1.md' });
      await waitFor('the reveal call', () => manager.lines.some((line) => line.startsWith('called ')));
      assert.deepEqual(manager.lines.filter((line) => line.startsWith('called ')), ['called file:///tmp/%E7%AC%94%E8%AE%B0%201.md']);
      // The shell answers other calls at once; only then does the file manager answer.
      assert.deepEqual(await app.invoke('plugin:app|name'), { ok: true, value: 'Quorvel' });
      manager.release();
      assert.deepEqual(await waitFor('the reveal answer', () => answer(app, 'reveal')), { ok: true, value: null });
    } finally {
      manager.stop();
    }
  });

  test('the window has the class that the desktop entry names', () => {
    const tree = spawnSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' }).stdout;
    assert.match(tree, /\("quorvel" "Quorvel"\)/, tree);
  });

  test("the shell's own failures are told in Chinese", async () => {
    for (const [name, args, text] of [
      ['plugin:opener|reveal_item_in_dir', { path: 'notes/a.md' }, '路径必须是绝对路径'],
      ['plugin:window|title', { label: 'print-none' }, '找不到这个窗口'],
      ['plugin:opener|open_url', { url: 'ftp://example.com/' }, '无法打开这个链接'],
      ['plugin:window|create', { label: 'other' }, '打印窗口的标签必须以 print- 开头'],
    ]) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, error: text }, name);
    }
  });

  // WebKit makes the native part's values of the page's messages in a script context of
  // its own, which it drops once no message came for ten seconds, and makes a new one for
  // the next message: answers that come after that must not depend on the old one.
  test('answers that come late, after a reload and after the window closed, do no harm', async () => {
    const lateMs = 24000;
    const started = Date.now();
    const mainHandle = await app.driver.getWindowHandle();
    assert.deepEqual(await app.invoke('plugin:window|create', { label: 'print-late', url: 'print.html' }), { ok: true, value: null });
    const printHandle = await waitFor('the print window', async () =>
      (await app.driver.getAllWindowHandles()).find((handle) => handle !== mainHandle),
    );
    await app.driver.switchTo().window(printHandle);
    await app.ready();
    await startCall(app, 'late', 'test:bridge|answer_late', { ms: lateMs });
    await app.driver.switchTo().window(mainHandle);
    assert.deepEqual(await app.invoke('test:window|request_close', { label: 'print-late' }), { ok: true, value: null });
    await waitFor('the print window gone', async () => (await app.driver.getAllWindowHandles()).length === 1);

    await startCall(app, 'late', 'test:bridge|answer_late', { ms: lateMs });
    await app.driver.navigate().refresh();
    await app.ready();
    // Quiet until WebKit has dropped that context; then a call that makes a new one.
    await sleep(started + 16000 - Date.now());
    assert.deepEqual(await app.invoke('plugin:app|name'), { ok: true, value: 'Quorvel' });
    await sleep(started + lateMs + 2000 - Date.now());
    assert.deepEqual(await app.invoke('plugin:app|name'), { ok: true, value: 'Quorvel' });
    assert.equal(await answer(app, 'late'), null, 'the reloaded page never sees the old call');
    assert.equal(app.exitStatus(), null, 'the program runs on');
    // A call of the new page is answered in full.
    await startCall(app, 'after', 'test:bridge|answer_late', { ms: 0 });
    assert.deepEqual(await waitFor('the new answer', () => answer(app, 'after')), { ok: true, value: 'late' });
  });
});

test('closing the window waits for no tray to answer', async () => {
  const host = await startTrayHost();
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  try {
    assert.equal(await host.hold(), 'holding');
    await app.invoke('test:window|request_close', { label: 'main' });
    // The tray answers only after the program's main thread has answered a call on the
    // tray's menu, within the program's own wait for the tray.
    assert.equal(await host.nextLine(), 'answered while held');
    await waitFor('the window hidden', async () => (await app.invoke('plugin:window|is_visible')).value === false);
  } finally {
    await app.stop();
    host.stop();
  }
});
