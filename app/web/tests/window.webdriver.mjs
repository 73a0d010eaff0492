// The desktop program's windows beyond the basics, in the real program under
// WebKitWebDriver: printing to PDF, files dropped on the window, a crashed page, closing
// without a tray, and events sent before the page listens.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

function configFolder() {
  return freshFolder('config');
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

    // An existing file is replaced by the new PDF; two prints at once each end once.
    const existing = join(out, 'old.pdf');
    writeFileSync(existing, 'an earlier export');
    const both = await Promise.all([
      app.invoke('plugin:webview|print_to_pdf', { path: existing }),
      app.invoke('plugin:webview|print_to_pdf', { path: join(out, 'second.pdf') }),
    ]);
    assert.deepEqual(both, [{ ok: true, value: null }, { ok: true, value: null }]);
    for (const file of [existing, join(out, 'second.pdf')]) {
      assert.equal(readFileSync(file).subarray(0, 4).toString('latin1'), '%PDF', file);
    }

    // Failures are answered, and leave nothing behind.
    for (const [path, error] of [
      ['relative.pdf', /path must be absolute/],
      [join(out, 'missing-folder', 'x.pdf'), /No such file or directory/],
    ]) {
      const answer = await app.invoke('plugin:webview|print_to_pdf', { path });
      assert.equal(answer.ok, false, path);
      assert.match(answer.error, error);
    }
    assert.equal(existsSync(join(out, 'missing-folder')), false);
  } finally {
    await app.stop();
  }
});
