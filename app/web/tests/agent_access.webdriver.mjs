// The "AI 工具接入" panel and the operation history in the real program: the grant saved from
// the panel's switches is what the program keeps, an assistant's operation appears in the
// history, and its restore button undoes it through the page.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const demo = process.env.QVL_CORE_DEMO;

test('the access panel saves the grant; the history lists an operation and restores it', async () => {
  const config = freshFolder('config');
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const { driver } = app;
  const byId = (id) => driver.findElement(By.id(id));
  try {
    const vaultPath = (await app.invoke('load_config')).value.vault_path;
    await byId('open-settings').click();
    await waitFor('the access panel', async () => (await driver.findElements(By.id('agent-enabled'))).length === 1);
    const clientConfig = JSON.parse(await byId('agent-client-config').getText());
    assert.deepEqual(clientConfig.mcpServers.quorvel.args, ['--config-dir', config]);
    assert.equal(await byId('agent-write').isEnabled(), false, 'rights wait for the grant');
    await byId('agent-enabled').click();
    await byId('agent-write').click();
    // Undoing a note made in a new category removes the category: that takes the manage right.
    await byId('agent-manage').click();
    await byId('agent-save-access').click();
    await waitFor('the saved grant', async () => (await byId('agent-access-status').getText()).startsWith('已保存'));
    const access = (await app.invoke('agent_load_access')).value;
    assert.equal(access.enabled, true);
    assert.equal(access.write, true);
    assert.equal(access.manage, true);
    assert.equal(access.export, false);
    assert.equal(access.vaultPath, vaultPath);
    assert.equal(access.token, undefined, 'the pipe secret never reaches the page');
    await driver.findElement(By.css('#settings-dialog [aria-label="关闭设置"]')).click();

    // An assistant's operation, made on the same grant outside the program.
    const made = JSON.parse(execFileSync(demo, ['call', config, 'create_note', JSON.stringify({ path: '助手/草稿.md', content: '# 草稿\n', operationId: 'op-assistant-draft' })], { encoding: 'utf8' }));
    assert.equal(made.status, 'committed');
    const note = join(vaultPath, '助手', '草稿.md');
    assert.equal(existsSync(note), true);

    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'h'));
    await waitFor('the listed operation', async () => (await driver.findElements(By.css('#history-list .history-restore'))).length === 1);
    const rows = () => driver.executeScript('return [...document.querySelectorAll("#history-list .history-item")].map((r) => [...r.children].map((c) => c.textContent))');
    const [[time, ...listed]] = await rows();
    assert.match(time, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/, 'each operation shows its local time');
    assert.deepEqual(listed, ['新建笔记', '已完成', '助手/草稿.md', '恢复']);
    await driver.findElement(By.css('#history-list .history-restore')).click();
    await waitFor('the confirmation', async () => (await driver.findElements(By.id('confirm-dialog'))).length === 1);
    await driver.findElement(By.css('#confirm-dialog button[data-choice="true"]')).click();
    await waitFor('the restore', async () => !existsSync(note));
    // The list is drawn anew after a restore: counted in the page, not through element handles.
    await waitFor('the restore in the list', async () => (await rows()).length === 2);
    assert.deepEqual((await rows()).map((r) => r.slice(1, 4)), [['恢复', '已完成', '助手/草稿.md'], ['新建笔记', '已完成', '助手/草稿.md']]);
  } finally {
    await app.stop();
  }
});
