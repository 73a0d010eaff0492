// Failures as the person reads them in the real program: the fixed Chinese text of a
// refusal, never the code the program passes along with it for other programs.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { startProgram, waitFor } from './gui_harness.mjs';
import { configFor, notesPage as page, vaultWith } from './notes_page.mjs';

const demo = process.env.QVL_CORE_DEMO;
const kCode = /\b[A-Z][A-Z0-9]*_[A-Z0-9_]+\b/;

test('a refused restore and a busy vault are told in words, without the program\'s codes', async () => {
  const vault = vaultWith({ 'a.md': '# a\n' });
  const config = configFor(vault);
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  let holder = null;
  try {
    const p = page(app);
    const errors = () => p.js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)');
    await waitFor('the tree', async () => (await p.rows()).includes('a.md'));
    const grant = { enabled: true, vaultPath: vault, write: true, manage: true, export: false, imageDirectories: [], externalDirectories: [], exportDirectory: '' };
    assert.deepEqual(await app.invoke('agent_save_access', { config: grant }), { ok: true, value: null });

    // An assistant's note, changed on disk afterwards: its restore would lose that change.
    const made = JSON.parse(execFileSync(demo, ['call', config, 'create_note', JSON.stringify({ path: '助手.md', content: '# 助手\n', operationId: 'op-fault-notices' })], { encoding: 'utf8' }));
    assert.equal(made.status, 'committed');
    writeFileSync(join(vault, '助手.md'), '# 助手\n后来改过\n');
    await (await app.driver.findElement(By.css('body'))).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'h'));
    await waitFor('the listed operation', async () => (await app.driver.findElements(By.css('#history-list .history-restore'))).length === 1);
    await app.driver.findElement(By.css('#history-list .history-restore')).click();
    await waitFor('the confirmation', async () => (await app.driver.findElements(By.id('confirm-dialog'))).length === 1);
    await app.driver.findElement(By.css('#confirm-dialog button[data-choice="true"]')).click();
    const [refused] = await waitFor('the refusal', async () => {
      const shown = await errors();
      return shown.length > 0 ? shown : null;
    });
    assert.match(refused, /^恢复失败/);
    assert.doesNotMatch(refused, kCode);
    await p.js('document.querySelector(\'#history-dialog [aria-label="关闭操作历史"]\').click()');

    // Another process holds the vault's operation lock: a new note waits for it.
    const lock = join(config, 'agent-locks', readdirSync(join(config, 'agent-locks')).find((name) => name.endsWith('-operation.lock')));
    holder = spawn('flock', ['--nonblock', lock, 'sleep', '60'], { stdio: 'ignore' });
    await waitFor('the lock held', () => spawnSync('flock', ['--nonblock', lock, 'true']).status === 1);
    await p.clearNotices();
    await app.driver.findElement(By.id('new-note')).click();
    await p.answer('新的');
    const [busy] = await waitFor('the busy notice', async () => {
      const shown = await errors();
      return shown.length > 0 ? shown : null;
    });
    assert.match(busy, /笔记库正在被另一操作使用，请稍后重试/);
    assert.doesNotMatch(busy, kCode);
  } finally {
    holder?.kill();
    await app.stop();
  }
});
