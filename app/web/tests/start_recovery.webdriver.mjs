// Getting back from a failed start-up, and the assistant's busy state when the page
// answers late, in the real program: the folder chooser opens where a vault can be picked,
// the failure goes once a vault opens (and the page's dialogs then keep Tab inside), and
// "AI 助手正在操作…" ends with the operation.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';
import { configFor, notesPage, vaultWith } from './notes_page.mjs';

test('after a failed start-up the chooser opens beside the last vault, and the failure goes once a vault opens', async () => {
  // The vault of the settings is gone; the folder it was in holds one to pick instead.
  const parent = vaultWith({ '留下的.md': '# 留下的\n' });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(join(parent, '已删除的库')) } });
  try {
    const p = notesPage(app);
    assert.equal(await p.js('return document.getElementById("vault-name").textContent'), '启动失败');
    assert.ok((await p.js('return document.querySelectorAll(".notice.error").length')) > 0, 'the failure is told');

    await p.js('document.getElementById("vault-name").click()');
    const folder = await waitFor('the folder chooser', async () => {
      const answer = await app.invoke('test:dialog|folder', { title: '选择笔记库' });
      return answer.ok && answer.value !== false ? answer : null;
    });
    // An empty "Recent" view has no folder, and neither its typed paths nor 打开 pick one.
    assert.deepEqual(folder, { ok: true, value: parent });

    // 打开 with nothing selected picks the folder shown.
    assert.deepEqual(await app.invoke('test:dialog|respond', { title: '选择笔记库', button: 'accept' }), { ok: true, value: true });
    await p.open('留下的.md');
    assert.equal(await p.js('return document.getElementById("vault-name").textContent'), parent.split('/').pop());
    assert.deepEqual(await p.js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)'), []);
    assert.equal(await p.js('return document.getElementById("status").classList.contains("error")'), false);

    // The settings of the recovered page: Tab either way stays in the dialog, Esc closes it
    // and the focus goes back to the note.
    const content = await app.driver.findElement(By.css('.cm-content'));
    await content.sendKeys(Key.chord(Key.CONTROL, ','));
    await waitFor('the settings', () => p.js('return document.getElementById("settings-dialog")?.contains(document.activeElement) ?? false'));
    const inside = () => p.js('return document.getElementById("settings-dialog").contains(document.activeElement)');
    for (const keys of [Key.TAB, Key.chord(Key.SHIFT, Key.TAB)]) {
      for (let i = 0; i < 40; i++) {
        await app.driver.switchTo().activeElement().sendKeys(keys);
        assert.equal(await inside(), true, `focus after ${i + 1} presses`);
      }
    }
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor('the settings closed', async () => (await p.dialog()) === null);
    assert.equal(await p.js('return document.activeElement.classList.contains("cm-content")'), true);
  } finally {
    await app.stop();
  }
});

test('the busy state ends when the page answered the start of an operation too late', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  try {
    const { value: config } = await app.invoke('load_config');
    const access = { enabled: true, vaultPath: config.vault_path, write: true, manage: true, export: false };
    const saved = await app.invoke('agent_save_access', {
      config: { ...access, imageDirectories: [], externalDirectories: [], exportDirectory: '' },
    });
    assert.deepEqual(saved, { ok: true, value: null });
    await app.driver.executeScript(`
      window.__busy = [];
      new MutationObserver(() => window.__busy.push(document.documentElement.dataset.agentBusy))
        .observe(document.documentElement, { attributes: true, attributeFilter: ['data-agent-busy'] });`);
    // The page is held past the program's wait for its answer to "prepare": it answers
    // only after the program gave the operation up.
    await app.driver.executeScript(`
      window.__restore = null;
      window.__QVL__.invoke('agent_restore', { operationId: 'no-such-operation' })
        .then((value) => { window.__restore = { ok: true, value }; }, (error) => { window.__restore = { ok: false, error }; });
      const until = Date.now() + 21000;
      while (Date.now() < until) {}`);
    const restore = await waitFor('the restore answer', () => app.driver.executeScript('return window.__restore'), { timeoutMs: 30000 });
    assert.equal(restore.ok, false);
    assert.match(String(restore.error), /^APP_UNAVAILABLE: 编辑器未响应/);
    await waitFor('the late answer', () => app.driver.executeScript('return window.__busy.includes("true")'));
    await waitFor('the busy state to end', () =>
      app.driver.executeScript('return document.documentElement.dataset.agentBusy === "false"'),
    );
    assert.notEqual(await app.driver.executeScript('return document.getElementById("status").textContent'), 'AI 助手正在操作…');
  } finally {
    await app.stop();
  }
});
