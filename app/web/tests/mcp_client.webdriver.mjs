// An AI client working with the open editor, end to end: the official MCP client starts
// the staged launcher on the desktop program's configuration folder while the real program
// runs; the launcher reaches the program over its socket and the page answers for the editor,
// refusing the assistant's save of a note that changed on disk.
import assert from 'node:assert/strict';
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { connect, stage } from '../../../mcp-launcher/tests/e2e/launcher_support.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const grant = (vaultPath, enabled) => ({
  config: { enabled, vaultPath, write: true, manage: true, export: false, imageDirectories: [], externalDirectories: [], exportDirectory: '' },
});

test('the client reads, writes and sees the editor through the running program', async () => {
  const install = stage(freshFolder('install'));
  const config = freshFolder('config');
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  let launcher = null;
  try {
    const vaultPath = (await app.invoke('load_config')).value.vault_path;
    assert.deepEqual(await app.invoke('agent_save_access', grant(vaultPath, true)), { ok: true, value: null });
    launcher = await connect('sdk 1.32.2', join(install, 'qvl-mcp'), config);
    const call = async (name, args = {}) => {
      const answer = await launcher.client.callTool({ name, arguments: args });
      // A plain text answer (the selection) comes as a text item only.
      const text = (answer.content ?? []).map((item) => item.text ?? '').join('');
      return { error: answer.isError === true, value: answer.structuredContent ?? text };
    };

    // The page's own record of the program's requests: a call that the tool server ran on
    // the vault by itself (the local road, when the socket cannot be reached) asks nothing
    // of the page, so a "prepare" seen here shows that the call came through the program.
    await app.driver.executeScript(`
      window.__relaySeen = [];
      window.__QVL__.listen('qvl-agent-request', (request) => window.__relaySeen.push(request.kind + ':' + request.name));`);
    const relaySeen = () => app.driver.executeScript('return window.__relaySeen.slice()');

    const status = await call('get_status');
    assert.equal(status.error, false, JSON.stringify(status.value));
    assert.equal(status.value.enabled, true);
    assert.equal(status.value.vault, realpathSync(vaultPath));
    const created = await call('create_note', { path: '计划.md', content: '# 计划\n\n第一步\n', operationId: 'op-e2e-plan' });
    assert.equal(created.error, false, JSON.stringify(created.value));
    const found = await call('search_notes', { query: '第一步' });
    assert.equal(found.error, false, JSON.stringify(found.value));
    assert.deepEqual(found.value.notes.map((note) => note.path), ['计划.md']);
    const clean = await call('read_note', { path: '计划.md' });
    assert.equal(clean.error, false, JSON.stringify(clean.value));
    assert.equal(clean.value.content, '# 计划\n\n第一步\n');
    assert.equal(clean.value.unsaved, undefined, 'a note the editor does not hold is read from disk');
    // The tool server asks the program's get_status on its own too, so only the order of
    // the other calls is fixed.
    const seen = await relaySeen();
    assert.deepEqual(seen.slice(0, 2), ['prepare:get_status', 'finish:get_status']);
    assert.deepEqual(seen.filter((request) => !request.endsWith(':get_status')), [
      'prepare:create_note', 'finish:create_note',
      'prepare:search_notes', 'finish:search_notes',
      'prepare:read_note', 'finish:read_note',
    ]);
    await waitFor('the new note in the tree', async () => (await app.driver.findElements(By.css('[data-relative="计划.md"]'))).length === 1);
    await app.driver.executeScript('document.querySelector(\'.tree-row[data-relative="计划.md"]\').click()');
    await waitFor('the note open', async () => (await app.driver.executeScript('return document.getElementById("note-title").textContent')) === '计划');

    // The user types; the assistant sees the editor, not the disk.
    await app.driver.executeScript('document.querySelector(".cm-content").focus()');
    const type = async (...keys) => app.driver.switchTo().activeElement().sendKeys(...keys);
    await type(Key.chord(Key.CONTROL, Key.END));
    await type('第二步');
    await waitFor('the unsaved state', async () =>
      (await app.driver.executeScript('return document.getElementById("save-state")?.dataset.state')) === 'unsaved');
    const current = await call('get_current_note');
    assert.equal(current.error, false, JSON.stringify(current.value));
    assert.match(JSON.stringify(current.value), /第二步/);
    const read = await call('read_note', { path: '计划.md' });
    assert.equal(read.error, false, JSON.stringify(read.value));
    assert.equal(read.value.unsaved, true);
    assert.match(read.value.content, /第一步\n第二步$/);
    const patched = await call('patch_note', { path: '计划.md', operationId: 'op-e2e-patch', oldText: '第一步', newText: '步骤一' });
    assert.equal(patched.error, true);
    assert.equal(patched.value.error.code, 'UNSAVED_CHANGES');

    await type(Key.chord(Key.SHIFT, Key.HOME));
    const selection = await call('get_selection');
    assert.equal(selection.error, false, JSON.stringify(selection.value));
    assert.match(JSON.stringify(selection.value), /第二步/);

    const saved = await call('save_current_note');
    assert.equal(saved.error, false, JSON.stringify(saved.value));
    assert.equal(readFileSync(join(vaultPath, '计划.md'), 'utf8'), '# 计划\n\n第一步\n第二步');

    // Restoring that save from the history takes the person's own typing with it: the
    // question says so, and what follows is told as the restore's doing, not the assistant's.
    await app.driver.executeScript('document.querySelectorAll(".notice").forEach((n) => n.remove())');
    await app.driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'h'));
    const saveRow = '#history-list .history-item:has(.history-operation[title="保存编辑器中的笔记"]) .history-restore';
    await waitFor('the save in the history', async () => (await app.driver.findElements(By.css(saveRow))).length === 1);
    await app.driver.findElement(By.css(saveRow)).click();
    await waitFor('the question', async () => (await app.driver.findElements(By.id('confirm-dialog'))).length === 1);
    const question = await app.driver.executeScript('return [document.getElementById("confirm-dialog-title").textContent, document.querySelector("#confirm-dialog .modal-message").textContent]');
    assert.equal(question[0], '恢复操作');
    assert.match(question[1], /^恢复会把 计划\.md 改回 AI 助手这次保存之前的内容：[^]*你自己在编辑器中输入/);
    await app.driver.findElement(By.css('#confirm-dialog button[data-choice="true"]')).click();
    await waitFor('the save undone', () => readFileSync(join(vaultPath, '计划.md'), 'utf8') === '# 计划\n\n第一步\n');
    const notices = () => app.driver.executeScript('return [...document.querySelectorAll(".notice")].map((n) => n.textContent)');
    // The editor's notice and the history's come from two answers of the program, in
    // either order.
    await waitFor('the editor told', async () => (await notices()).some((text) => text.startsWith('恢复操作修改了“计划”')));
    await waitFor('the restore told', async () => (await notices()).some((text) => text.startsWith('已恢复“保存编辑器中的笔记”之前的状态')));
    assert.ok(!(await notices()).some((text) => text.includes('AI 助手修改了')), JSON.stringify(await notices()));
    assert.equal(await app.driver.executeScript('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()'), '# 计划\n\n第一步\n');
    await app.driver.findElement(By.css('#history-dialog [aria-label="关闭操作历史"]')).click();

    // The note changed on disk since: the assistant's save is refused and asks nobody; the
    // person's own save then offers the choice.
    const state = () => app.driver.executeScript('return document.getElementById("save-state")?.dataset.state');
    writeFileSync(join(vaultPath, '计划.md'), '# 计划\n\n别处改的\n');
    await app.driver.executeScript('document.querySelector(".cm-content").focus()');
    await type(Key.chord(Key.CONTROL, Key.END));
    await type('第三步');
    await waitFor('the unsaved state', async () => (await state()) === 'unsaved');
    const conflicting = await call('save_current_note');
    assert.equal(conflicting.error, true, JSON.stringify(conflicting.value));
    assert.equal(conflicting.value.error.code, 'VERSION_CONFLICT');
    assert.equal(await app.driver.executeScript('return document.querySelector(".modal")?.id ?? null'), null);
    assert.equal(readFileSync(join(vaultPath, '计划.md'), 'utf8'), '# 计划\n\n别处改的\n');
    assert.equal(await state(), 'unsaved');
    await type(Key.chord(Key.CONTROL, 's'));
    await waitFor('the choice', () => app.driver.executeScript('return document.getElementById("conflict-dialog") !== null'));
    await app.driver.executeScript('document.querySelector(\'#conflict-dialog button[data-choice="mine"]\').click()');
    await waitFor('the person\'s text saved', async () => (await state()) === 'saved');
    assert.equal(readFileSync(join(vaultPath, '计划.md'), 'utf8'), '# 计划\n\n第一步\n第三步');

    // A run of calls in a row, as an assistant makes them: every answer crosses the page's
    // bridge, which once crashed the program after a few dozen.
    // The editor holds a long note, whose text goes with every answer of the page.
    const long = `# 长\n\n${'这是一段测试文字。[[计划]] '.repeat(40).concat('\n\n').repeat(40)}`;
    const before = await call('read_note', { path: '计划.md' });
    const appended = await call('append_note', { path: '计划.md', content: long, operationId: 'op-e2e-long', expectedRevision: before.value.revision });
    assert.equal(appended.error, false, JSON.stringify(appended.value));
    await waitFor('the long text in the editor', async () =>
      (await app.driver.executeScript('return document.querySelector(".cm-content").cmTile.root.view.state.doc.length')) > 10000);
    for (let round = 0; round < 30; round += 1) {
      assert.equal((await call('get_status')).error, false);
      assert.equal((await call('read_note', { path: '计划.md' })).error, false);
    }

    // Access switched off in the program: the next call is refused.
    assert.deepEqual(await app.invoke('agent_save_access', grant(vaultPath, false)), { ok: true, value: null });
    const refused = await call('get_status');
    assert.equal(refused.error, true);
    assert.equal(refused.value.error.code, 'PERMISSION_DENIED');
  } finally {
    await launcher?.client.close().catch(() => {});
    await app.stop();
  }
});
