// The backlinks of the open note stay true after every change of the vault other than a
// save: the tree's delete, rename and moves of notes and categories, an import, and an
// AI client's created and moved notes through the staged launcher.
import assert from 'node:assert/strict';
import { mkdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { connect, stage } from '../../../mcp-launcher/tests/e2e/launcher_support.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const kNotes = {
  'hello.md': '# hello\n',
  'a.md': '见 [[hello]]\n',
  'gone.md': '[[hello]]\n',
  'old.md': '[[hello]]\n',
  '甲/b.md': '[[hello]]\n',
  '乙/c.md': '[[hello]]\n',
  '丙/x.md': '无关\n',
};

let app;
let vault;
let config;
let install;
let launcher = null;
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const title = () => js('return document.getElementById("note-title").textContent');
const backlinks = () => js('return [...document.querySelectorAll("#backlink-list .link-panel-entry")].map(e => e.dataset.relative).sort()');
// What the backlinks of hello must list, as each case changes the vault.
let expected = ['a.md', 'gone.md', 'old.md', '乙/c.md', '外来.md', '甲/b.md'];
const shows = async (what, change) => {
  expected = change(expected).sort();
  // A click in the tree opens the row's note: hello is opened again to be looked at.
  await row('hello.md');
  await waitFor('hello', async () => (await title()) === 'hello');
  // Each change is followed within moments; a short wait keeps the file inside its time limit.
  const listed = async () => JSON.stringify(await backlinks()) === JSON.stringify(expected);
  await waitFor(`the backlinks after ${what}`, listed, { timeoutMs: 8000 }).catch(async (error) => {
    assert.deepEqual(await backlinks(), expected, what);
    throw error;
  });
};
const row = async (relative) => {
  await waitFor(`the row ${relative}`, () => js('return !!document.querySelector(`.tree-row[data-relative="${CSS.escape(arguments[0])}"]`)', relative));
  await js('document.querySelector(`.tree-row[data-relative="${CSS.escape(arguments[0])}"]`).click()', relative);
};
const rename = async (relative, name) => {
  await row(relative);
  await app.driver.findElement(By.id('tree')).sendKeys(Key.F2);
  const input = await app.driver.findElement(By.id('name-dialog-input'));
  await input.clear();
  await input.sendKeys(name, Key.ENTER);
};
const drag = (source, target) =>
  js(
    `const row = (r) => document.querySelector('.tree-row[data-relative="' + CSS.escape(r) + '"]');
     const from = row(arguments[0]), to = row(arguments[1]);
     const box = to.getBoundingClientRect();
     const at = { bubbles: true, cancelable: true, dataTransfer: new DataTransfer(), clientY: box.top + box.height / 2 };
     from.dispatchEvent(new DragEvent('dragstart', at));
     to.dispatchEvent(new DragEvent('dragover', at));
     to.dispatchEvent(new DragEvent('drop', at));`,
    source,
    target,
  );
const call = async (name, args) => {
  const result = await launcher.client.callTool({ name, arguments: args });
  assert.equal(result.isError === true, false, `${name}: ${JSON.stringify(result.content)}`);
  return result.structuredContent;
};

// One program for every case, started with a note to import; hello stays open.
before(async () => {
  vault = realpathSync(freshFolder('vault'));
  for (const [relative, text] of Object.entries(kNotes)) {
    mkdirSync(join(vault, relative, '..'), { recursive: true });
    writeFileSync(join(vault, relative), text);
  }
  const outside = freshFolder('outside');
  writeFileSync(join(outside, '外来.md'), '# 外来\n\n[[hello]]\n');
  config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: join(vault, 'hello.md'), recent_files: [] }));
  install = stage(freshFolder('install'));
  app = await startProgram({ env: { QVL_CONFIG_DIR: config }, args: [join(outside, '外来.md')] });
  // The handed-over note is imported and opened after the start-up's rebuild.
  await waitFor('the import', async () => (await title()) === '外来');
});

after(async () => {
  await launcher?.client.close().catch(() => {});
  await app?.stop();
});

test('an imported note is a backlink', () => shows('the import', (list) => list));

test('a note deleted from the tree is no backlink', async () => {
  await row('gone.md');
  await app.driver.findElement(By.id('delete-entry')).click();
  await app.driver.findElement(By.css('#confirm-dialog button.danger')).click();
  // Another note takes the deleted one's place: hello is clicked only once it has, or that
  // late open would replace hello again.
  const gone = () => js('return !document.querySelector(`.tree-row[data-relative="gone.md"]`)');
  await waitFor('the deleted note replaced', async () => (await gone()) && !['gone', ''].includes(await title()));
  await shows('a delete', (list) => list.filter((r) => r !== 'gone.md'));
});

test('a renamed note is listed under its new name', async () => {
  await rename('old.md', 'new');
  await shows('a rename', (list) => list.map((r) => (r === 'old.md' ? 'new.md' : r)));
});

test('a note moved into a category is listed where it went', async () => {
  await drag('a.md', '丙');
  await shows('a move into a category', (list) => list.map((r) => (r === 'a.md' ? '丙/a.md' : r)));
});

test('a renamed or moved category takes its notes\' backlinks along, and each opens', async () => {
  await rename('甲', '丁');
  await shows('a category renamed', (list) => list.map((r) => (r === '甲/b.md' ? '丁/b.md' : r)));
  await drag('乙', '丙');
  await shows('a category moved', (list) => list.map((r) => (r === '乙/c.md' ? '丙/乙/c.md' : r)));
  await js('document.querySelector(`#backlink-list [data-relative="丙/乙/c.md"]`).click()');
  await waitFor('the moved note opened', async () => (await title()) === 'c');
});

test("an assistant's new note and its move through the launcher show in the backlinks", async () => {
  const grant = { enabled: true, vaultPath: vault, write: true, manage: true, export: false, imageDirectories: [], externalDirectories: [], exportDirectory: '' };
  assert.deepEqual(await app.invoke('agent_save_access', { config: grant }), { ok: true, value: null });
  launcher = await connect('sdk 1.32.2', join(install, 'qvl-mcp'), config);
  const created = await call('create_note', { path: '助手.md', content: '# 助手\n\n[[hello]]\n', operationId: 'op-backlink-create' });
  await shows("an assistant's new note", (list) => [...list, '助手.md']);
  const { revision } = created.paths.find((entry) => entry.path === '助手.md');
  const plan = await call('plan_changes', {
    changes: [{ action: 'move_note', path: '助手.md', destination: '归档/助手.md', expectedRevision: revision }],
    operationId: 'op-backlink-move',
  });
  await call('apply_changes', { planId: plan.planId, confirmed: true });
  await shows("an assistant's move", (list) => list.map((r) => (r === '助手.md' ? '归档/助手.md' : r)));
  assert.deepEqual(await js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)'), [], 'no failure on the way');
});
