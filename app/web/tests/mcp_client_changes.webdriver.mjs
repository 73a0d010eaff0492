// An AI client changing the vault while the real program shows it: a planned move of the
// open note, its restore from the client and from the page's history, and Word and PDF
// exports rendered by the page, all through the staged launcher and the program's socket.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { connect, stage } from '../../../mcp-launcher/tests/e2e/launcher_support.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const kTimePattern = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/;

test('a planned move follows into the editor and the tree, is restored twice, and the page exports', async () => {
  const install = stage(freshFolder('install'));
  const config = freshFolder('config');
  const exports = freshFolder('exports');
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const { driver } = app;
  let launcher = null;
  try {
    const vaultPath = (await app.invoke('load_config')).value.vault_path;
    const grant = { enabled: true, vaultPath, write: true, manage: true, export: true, imageDirectories: [], externalDirectories: [], exportDirectory: exports };
    assert.deepEqual(await app.invoke('agent_save_access', { config: grant }), { ok: true, value: null });
    launcher = await connect('sdk 1.32.2', join(install, 'qvl-mcp'), config);
    const call = async (name, args = {}) => {
      const answer = await launcher.client.callTool({ name, arguments: args });
      const value = answer.structuredContent ?? (answer.content ?? []).map((item) => item.text ?? '').join('');
      assert.equal(answer.isError === true, false, `${name}: ${JSON.stringify(value)}`);
      return value;
    };
    const disk = (relative) => readFileSync(join(vaultPath, relative), 'utf8');
    const script = (code) => driver.executeScript(code);
    // Where the page says the open note lives, and which tree row it marks as open.
    const shown = () => script(`return [document.getElementById('note-title').title,
      document.querySelector('.tree-row.active')?.dataset.relative ?? null]`);

    const created = await call('create_note', { path: '资料.md', content: '# 资料\n\n要点\n', operationId: 'op-e2e-a' });
    const { revision } = created.paths.find((entry) => entry.path === '资料.md');
    await call('create_note', { path: '索引.md', content: '# 索引\n\n见 [[资料]]。\n', operationId: 'op-e2e-b' });
    await waitFor('the notes in the tree', async () => (await driver.findElements(By.css('.tree-row[data-relative="索引.md"]'))).length === 1);
    await script('document.querySelector(\'.tree-row[data-relative="资料.md"]\').click()');
    await waitFor('the note open', async () => (await shown())[0] === '资料.md');

    const plan = await call('plan_changes', {
      changes: [{ action: 'move_note', path: '资料.md', destination: '归档/资料.md', expectedRevision: revision }],
      operationId: 'op-e2e-move',
    });
    assert.equal(plan.status, 'planned');
    assert.deepEqual(plan.moves, { '资料.md': '归档/资料.md' });
    assert.ok(plan.changes.some((change) => change.path === '索引.md'), 'the linking note is part of the plan');
    assert.equal(existsSync(join(vaultPath, '归档')), false, 'a plan changes nothing');
    const applied = await call('apply_changes', { planId: plan.planId, confirmed: true });
    assert.equal(applied.status, 'committed');
    assert.equal(disk('索引.md'), '# 索引\n\n见 [[归档/资料]]。\n');
    await waitFor('the open note moved along', async () => JSON.stringify(await shown()) === JSON.stringify(['归档/资料.md', '归档/资料.md']));
    assert.equal(await script('return document.getElementById("note-title").textContent'), '资料');

    // The client's restore brings the note, the link and the tree back.
    const back = await call('restore_operation', { operationId: 'op-e2e-move', restoreId: 'op-e2e-move-back' });
    assert.deepEqual(back.moves, { '归档/资料.md': '资料.md' });
    assert.equal(disk('索引.md'), '# 索引\n\n见 [[资料]]。\n');
    assert.equal(disk('资料.md'), '# 资料\n\n要点\n');
    await waitFor('the open note back', async () => JSON.stringify(await shown()) === JSON.stringify(['资料.md', '资料.md']));
    await waitFor('the category gone from the tree', async () => (await driver.findElements(By.css('.tree-row[data-relative="归档"]'))).length === 0);

    // The page's restore button undoes the client's restore, which moves the note again.
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'h'));
    const rows = () => script(`return [...document.querySelectorAll('#history-list .history-item')].map((row) =>
      [row.dataset.operationId, ...[...row.children].map((cell) => cell.textContent)])`);
    await waitFor('the history', async () => (await rows()).length === 4);
    const listed = await rows();
    assert.deepEqual(listed.map((row) => row[0]), ['op-e2e-move-back', 'op-e2e-move', 'op-e2e-b', 'op-e2e-a'], 'newest first');
    for (const row of listed) assert.match(row[1], kTimePattern, JSON.stringify(row));
    assert.deepEqual([listed[0][2], listed[0][3], listed[0][5]], ['恢复', '已完成', '恢复']);
    assert.match(listed[0][4], /资料\.md/);
    await driver.findElement(By.css('#history-list [data-operation-id="op-e2e-move-back"] .history-restore')).click();
    await waitFor('the confirmation', async () => (await driver.findElements(By.id('confirm-dialog'))).length === 1);
    await driver.findElement(By.css('#confirm-dialog button[data-choice="true"]')).click();
    await waitFor('the restore listed', async () => (await rows()).length === 5);
    assert.equal(disk('索引.md'), '# 索引\n\n见 [[归档/资料]]。\n');
    await waitFor('the open note moved again', async () => JSON.stringify(await shown()) === JSON.stringify(['归档/资料.md', '归档/资料.md']));
    // After the restore the focus is still in the panel, so Esc closes it.
    assert.equal(await script('return document.getElementById("history-dialog").contains(document.activeElement)'), true);
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor('the history closed', async () => (await driver.findElements(By.id('history-dialog'))).length === 0);
    await driver.findElement(By.css('body')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'h'));
    await waitFor('the history again', async () => (await rows()).length === 5);
    await driver.findElement(By.css('#history-dialog [aria-label="关闭操作历史"]')).click();

    // Word and PDF, rendered by the page and written into the export folder.
    for (const [format, looksRight] of [
      ['docx', (bytes) => bytes.subarray(0, 2).toString('latin1') === 'PK' && bytes.includes('word/document.xml')],
      ['pdf', (bytes) => bytes.subarray(0, 5).toString('latin1') === '%PDF-'],
    ]) {
      const exported = await call('export_note', { path: '归档/资料.md', format });
      assert.equal(exported.format, format);
      assert.equal(exported.path.startsWith(`${exports}/`), true, exported.path);
      assert.ok(statSync(exported.path).size > 1000, `${format} holds more than a header`);
      assert.ok(looksRight(readFileSync(exported.path)), `${exported.path} is a real ${format}`);
    }
  } finally {
    await launcher?.client.close().catch(() => {});
    await app.stop();
  }
});
