// What the person typed is never lost and no file changes unasked, in the real program:
// deleting, renaming and moving the open note, its line ends and byte-order mark, the
// manual order, names the tree could not show, and quitting by key. (Imports and the
// signals of a logout are in imports.webdriver.mjs: each file must end within the runner's
// time limit.)
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { startProgram, waitFor } from './gui_harness.mjs';
import { configFor, notesPage as page, vaultWith } from './notes_page.mjs';

const trash = () => join(process.env.XDG_DATA_HOME, 'Trash', 'files');

test('edits survive delete, rename and move; line ends, the mark and the order stay; odd names are told; Ctrl+Q saves and quits', async () => {
  const vault = vaultWith({
    'a.md': '# a\n',
    'crlf.md': '# 行尾\r\n\r\n第一行\r\n',
    'bom.md': '\ufeff# 标记\n',
    'gone.md': '# gone\n',
    'r.md': '# r\n',
    'm.md': '# m\n',
    'box/keep.md': '# keep\n',
    // The root's order given twice: the later list holds.
    '.quorvel-order.json': '{"order":{"":["a.md","gone.md"],"box":["keep.md"],"":["m.md","r.md","box","a.md","bom.md","crlf.md","gone.md"]}}',
  });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(vault) } });
  try {
    const p = page(app);
    const top = async () => (await p.rows()).filter((r) => !r.includes('/'));
    await waitFor('the tree', async () => (await top()).length === 7);
    assert.deepEqual(await top(), ['m.md', 'r.md', 'box', 'a.md', 'bom.md', 'crlf.md', 'gone.md']);

    // Line ends and the byte-order mark as the file had them.
    await p.open('crlf.md');
    await p.typeAtEnd('加一行');
    await p.save();
    assert.equal(readFileSync(join(vault, 'crlf.md'), 'utf8'), '# 行尾\r\n\r\n第一行\r\n加一行');
    await p.open('bom.md');
    await p.typeAtEnd('加');
    await p.save();
    assert.equal(readFileSync(join(vault, 'bom.md'), 'utf8'), '\ufeff# 标记\n加');

    // Deleting the open note keeps what was typed: the trash copy holds it.
    await p.open('gone.md');
    await p.typeAtEnd('删除前打的字');
    await app.driver.findElement(By.id('delete-entry')).click();
    await waitFor('the confirmation', async () => (await p.dialog()) === 'confirm-dialog');
    await app.driver.findElement(By.css('#confirm-dialog button.danger')).click();
    await waitFor('the note gone', async () => !existsSync(join(vault, 'gone.md')));
    // The first note takes the deleted one's place.
    await waitFor('the first note open', async () => (await p.title()) === 'm');
    const trashed = readdirSync(trash()).filter((name) => name.startsWith('gone'));
    assert.equal(trashed.length, 1);
    assert.equal(readFileSync(join(trash(), trashed[0]), 'utf8'), '# gone\n删除前打的字');

    // An edit saved while a rename or a move of the open note is on its way lands at the
    // new place, and nothing is written at the old one.
    await p.open('r.md');
    // F2 in the editor names the open note.
    await app.driver.findElement(By.css('.cm-content')).sendKeys(Key.F2);
    await waitFor('the rename dialog', async () => (await p.dialog()) === 'name-dialog');
    await p.js('document.getElementById("name-dialog-input").value = "r2"');
    await p.editAndSaveWhile('document.querySelector("#name-dialog button.primary").click()', '改名时');
    await waitFor('the rename saved', () => existsSync(join(vault, 'r2.md')) && readFileSync(join(vault, 'r2.md'), 'utf8') === '# r\n改名时');
    await p.open('m.md');
    await p.editAndSaveWhile(p.dragScript('m.md', 'box'), '移动时');
    await waitFor('the move saved', () => existsSync(join(vault, 'box', 'm.md')) && readFileSync(join(vault, 'box', 'm.md'), 'utf8') === '# m\n移动时');
    await waitFor('the saves done', async () => (await p.js('return document.getElementById("save-state").dataset.state')) === 'saved');
    assert.equal(await p.dialog(), null, 'no conflict to choose');
    assert.ok(!existsSync(join(vault, 'r.md')) && !existsSync(join(vault, 'm.md')), 'nothing at the old places');
    const order = JSON.parse(readFileSync(join(vault, '.quorvel-order.json'), 'utf8')).order;
    assert.deepEqual(order[''], ['r2.md', 'box', 'a.md', 'bom.md', 'crlf.md'], 'the order kept through the saves');

    // Names the tree could never show are refused; a name the program changed is told.
    const before = readdirSync(vault).sort();
    for (const [button, name, shown] of [
      ['new-note', '.点开头', /不能以“\.”开头/],
      ['new-note', '..', /不能以“\.”开头/],
      ['new-note', 'sub/.藏', /不能以“\.”开头/],
      ['new-category', 'assets', /“assets”/],
      ['new-category', '.隐藏', /不能以“\.”开头/],
    ]) {
      await p.clearNotices();
      await app.driver.findElement(By.id(button)).click();
      await p.answer(name);
      await waitFor(`the refusal of ${name}`, async () => (await p.notices()).some((t) => shown.test(t)));
    }
    assert.deepEqual(readdirSync(vault).sort(), before, 'nothing made');
    for (const [name, made, told] of [
      ['问?号*', '问号.md', /问号/],
      ['新类/里面', '新类/里面.md', /分类“新类”/],
      ['a', 'a-1.md', /a-1/],
    ]) {
      await p.clearNotices();
      await p.row('a.md');
      await app.driver.findElement(By.id('new-note')).click();
      await p.answer(name);
      await waitFor(`the note ${made}`, () => existsSync(join(vault, made)));
      await waitFor(`the change of ${name} told`, async () => (await p.notices()).some((t) => t.includes('名称') && told.test(t)));
    }

    // Ctrl+Q is listed, saves what is pending and ends the program.
    await (await app.driver.findElement(By.css('.cm-content'))).sendKeys(Key.chord(Key.CONTROL, ','));
    await app.driver.findElement(By.id('settings-tab-shortcuts')).click();
    const listed = await p.js('return [...document.querySelectorAll("#shortcut-table tr")].map(r => r.textContent)');
    assert.ok(listed.includes('退出Ctrl+Q'), listed.join(' | '));
    await (await app.driver.findElement(By.css('#settings-dialog [aria-label="关闭设置"]'))).click();
    await p.open('a.md');
    await p.typeAtEnd('退出前');
    await (await app.driver.findElement(By.css('.cm-content'))).sendKeys(Key.chord(Key.CONTROL, 'q'));
    await waitFor('the program to end', () => app.exitStatus() !== null);
    assert.equal(app.exitStatus(), 0);
    assert.equal(readFileSync(join(vault, 'a.md'), 'utf8'), '# a\n退出前');
  } finally {
    await app.stop();
  }
});
