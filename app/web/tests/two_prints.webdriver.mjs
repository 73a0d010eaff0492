// Two prints asked for at once from one page, in the real program under WebKitWebDriver:
// each request gets its own answer and its own whole PDF.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

test('two prints issued at once from one page are each answered', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  try {
    const before = await app.driver.getAllWindowHandles();
    assert.deepEqual(await app.invoke('plugin:window|create', { label: 'print-two', url: 'print.html' }), { ok: true, value: null });
    const handle = await waitFor('the print window', async () =>
      (await app.driver.getAllWindowHandles()).find((h) => !before.includes(h)),
    );
    await app.driver.switchTo().window(handle);
    await app.ready();
    await app.driver.executeScript('document.getElementById("print-root").textContent = "两份 two copies"');

    const out = freshFolder('pdf');
    const paths = [join(out, 'first.pdf'), join(out, 'second.pdf')];
    await app.driver.executeScript(
      `window.__prints = [];
       arguments[0].forEach((path, i) => window.__QVL__.invoke('plugin:webview|print_to_pdf', { path })
         .then((v) => { window.__prints[i] = { ok: true, value: v }; },
               (e) => { window.__prints[i] = { ok: false, error: String(e) }; }));`,
      paths,
    );
    const answers = () => app.driver.executeScript('return JSON.stringify(window.__prints)');
    await waitFor('both answers', async () => JSON.parse(await answers()).filter(Boolean).length === 2, { timeoutMs: 60000 });
    assert.deepEqual(JSON.parse(await answers()), [{ ok: true, value: null }, { ok: true, value: null }]);
    for (const path of paths) assert.equal(readFileSync(path).subarray(0, 4).toString('latin1'), '%PDF', path);
  } finally {
    await app.stop();
  }
});
