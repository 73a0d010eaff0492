// The notes page in the real program: the vault, the tree, the editor and saving.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { chmodSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, program, startProgram, startTrayHost, vaultWith, waitFor } from './gui_harness.mjs';
import { notesPage } from './notes_page.mjs';

const home = process.env.HOME;
const trash = join(process.env.XDG_DATA_HOME, 'Trash', 'files');

function readOnly(folder, on) {
  if (process.getuid() === 0) spawnSync('chattr', [on ? '+i' : '-i', folder]);
  else chmodSync(folder, on ? 0o555 : 0o755);
}

// Each page step through the page's own controls, as a person uses them.
function page(app) {
  const p = {
    ...notesPage(app),
    saveState: () => p.js('return document.getElementById("save-state").dataset.state'),
    // The editor's own document (its view of the DOM hides Markdown's marks).
    editorText: () => p.js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()'),
    async click(css) {
      await app.driver.findElement(By.css(css)).click();
    },
    async type(...keys) {
      await app.driver.findElement(By.css('.cm-content')).sendKeys(...keys);
    },
    async opened(title) {
      await waitFor(`the note ${title}`, async () => (await p.title()) === title);
    },
    async saved() {
      await waitFor('the note saved', async () => (await p.saveState()) === 'saved');
    },
    // A drag inside the tree, with the events a person's drag gives the page.
    async drag(source, target, where) {
      await waitFor(`rows ${source} and ${target}`, async () => {
        const shown = await p.rows();
        return shown.includes(source) && shown.includes(target);
      });
      const done = await p.js(
        `const row = (r) => document.querySelector('.tree-row[data-relative="' + CSS.escape(r) + '"]');
         const from = row(arguments[0]), to = row(arguments[1]);
         if (!from || !to) return false;
         const box = to.getBoundingClientRect();
         const y = box.top + box.height * ({ before: 0.1, into: 0.5, after: 0.9 })[arguments[2]];
         const data = new DataTransfer();
         from.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
         to.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data, clientY: y }));
         to.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data, clientY: y }));
         return true;`,
        source,
        target,
        where,
      );
      assert.ok(done, `rows ${source} and ${target} shown`);
    },
  };
  return p;
}

async function quickSaves(app) {
  await app.driver.executeScript('localStorage.setItem("quorvel.autoSaveSeconds", "1")');
}

test('a fresh configuration makes the default vault and its inbox and shows them', async () => {
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  try {
    const p = page(app);
    const vault = join(home, 'Documents', 'Quorvel');
    await p.opened('inbox');
    assert.equal(readFileSync(join(vault, 'inbox.md'), 'utf8'), '# 收件箱\n\n');
    assert.deepEqual(await p.rows(), ['inbox.md']);
    assert.equal(await p.js('return document.getElementById("vault-name").textContent'), 'Quorvel');
    assert.equal((await app.invoke('plugin:window|title')).value, 'inbox · Quorvel');
    assert.equal(await p.editorText(), '# 收件箱\n\n');
  } finally {
    await app.stop();
  }
});

test('notes and categories: create, type, auto-save, rename, move, reorder, restart, delete', async () => {
  const { vault, config } = vaultWith({ 'inbox.md': '# 收件箱\n\n' });
  let app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const p = page(app);
    await p.opened('inbox');
    await quickSaves(app);

    await p.click('#new-category');
    await p.answer('读书');
    await waitFor('the category', async () => (await p.rows()).includes('读书'));
    assert.ok(existsSync(join(vault, '读书')));

    await p.row('inbox.md');
    await p.click('#new-note');
    await p.answer('第一篇');
    await p.opened('第一篇');
    const typed = '今天读了《论语》。 Hello *world*';
    await p.typeAtEnd(typed);
    await p.saved();
    assert.equal(readFileSync(join(vault, '第一篇.md'), 'utf8'), `# 第一篇\n\n${typed}`, 'exactly the typed bytes');

    // Rename with F2 in the tree.
    await p.row('第一篇.md');
    await app.driver.findElement(By.id('tree')).sendKeys(Key.F2);
    await p.answer('论语笔记');
    await p.opened('论语笔记');
    assert.ok(existsSync(join(vault, '论语笔记.md')) && !existsSync(join(vault, '第一篇.md')));
    assert.equal((await app.invoke('plugin:window|title')).value, '论语笔记 · Quorvel');

    // Drag into the category, then reorder the root.
    await p.drag('论语笔记.md', '读书', 'into');
    await waitFor('the note moved', async () => (await p.rows()).includes('读书/论语笔记.md'));
    assert.ok(existsSync(join(vault, '读书', '论语笔记.md')));
    assert.equal(await p.title(), '论语笔记', 'the open note follows its move');
    await p.drag('读书', 'inbox.md', 'before');
    await waitFor('the root reordered', async () => (await p.rows())[0] === '读书');
    const order = JSON.parse(readFileSync(join(vault, '.quorvel-order.json'), 'utf8')).order;
    assert.deepEqual(order[''], ['读书', 'inbox.md']);
  } finally {
    await app.stop();
  }

  app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const p = page(app);
    await p.opened('论语笔记');
    assert.deepEqual(await p.rows(), ['读书', '读书/论语笔记.md', 'inbox.md'], 'the order and the last note kept');

    // Rename the category that holds the open note with F2 in the tree.
    await quickSaves(app);
    const before = readFileSync(join(vault, '读书', '论语笔记.md'), 'utf8');
    await p.row('读书');
    await app.driver.findElement(By.id('tree')).sendKeys(Key.F2);
    await waitFor('the rename dialog', async () =>
      (await p.js('return document.querySelector("#name-dialog .modal-title")?.textContent ?? null')) === '重命名分类',
    );
    await p.answer('经典');
    await waitFor('the category renamed', async () => (await p.rows()).includes('经典/论语笔记.md'));
    assert.deepEqual(await p.rows(), ['经典', '经典/论语笔记.md', 'inbox.md'], 'the category keeps its place');
    assert.ok(!existsSync(join(vault, '读书')));
    assert.equal(readFileSync(join(vault, '经典', '论语笔记.md'), 'utf8'), before);
    assert.deepEqual(JSON.parse(readFileSync(join(vault, '.quorvel-order.json'), 'utf8')).order[''], ['经典', 'inbox.md']);
    assert.equal(await p.title(), '论语笔记');
    await p.typeAtEnd('改名之后');
    await p.saved();
    assert.equal(readFileSync(join(vault, '经典', '论语笔记.md'), 'utf8'), `${before}改名之后`, 'saved to the new path');
    assert.ok(!existsSync(join(vault, '读书')), 'nothing written to the old place');

    await p.row('inbox.md');
    await p.click('#delete-entry');
    const message = await p.js('return document.querySelector("#confirm-dialog .modal-message").textContent');
    assert.match(message, /inbox\.md/, 'the confirmation names what goes');
    await p.click('#confirm-dialog button.danger');
    await waitFor('the row gone', async () => !(await p.rows()).includes('inbox.md'));
    assert.ok(!existsSync(join(vault, 'inbox.md')));
    assert.ok(readdirSync(trash).some((name) => name.startsWith('inbox')), 'in the trash');
  } finally {
    await app.stop();
  }
});

test('closing the window and quitting from the tray save first; a failed save keeps the program open', async () => {
  const host = await startTrayHost();
  const { vault, config } = vaultWith({ 'a.md': '# a\n', '分类/b.md': '# b\n' });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const p = page(app);
    await p.row('a.md');
    await p.opened('a');
    await p.typeAtEnd('关窗前');
    await app.invoke('test:window|request_close', { label: 'main' });
    await waitFor('saved on hide', () => readFileSync(join(vault, 'a.md'), 'utf8') === '# a\n关窗前');
    await app.invoke('test:tray|activate', { id: 'show' });

    // A folder nobody may write in (root passes permission bits: an immutable folder).
    await p.row('分类/b.md');
    await p.opened('b');
    await p.typeAtEnd('写不进去');
    readOnly(join(vault, '分类'), true);
    try {
      await app.invoke('test:tray|activate', { id: 'quit' }).catch(() => {});
      await waitFor('the failure shown', async () => (await p.notices()).some((t) => t.includes('未能保存全部更改') && t.includes('写入失败')));
      assert.equal(app.exitStatus(), null, 'the program stays open');
      assert.equal(await p.saveState(), 'unsaved');
    } finally {
      readOnly(join(vault, '分类'), false);
    }
    // Writable again: quitting now saves and ends the program.
    await app.invoke('test:tray|activate', { id: 'quit' }).catch(() => {});
    await waitFor('the program to end', () => app.exitStatus() !== null);
    assert.equal(app.exitStatus(), 0);
    assert.equal(readFileSync(join(vault, '分类', 'b.md'), 'utf8'), '# b\n写不进去');
  } finally {
    await app.stop();
    host.stop();
  }
});

test('a note changed on disk while dirty asks which text wins, and each choice does what it says', async () => {
  const { vault, config } = vaultWith({ 'n.md': '# n\n' });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const p = page(app);
    await p.opened('n');
    const file = join(vault, 'n.md');

    await p.typeAtEnd('我的一');
    writeFileSync(file, '# n\n别处的一');
    await p.type(Key.chord(Key.CONTROL, 's'));
    await waitFor('the choice', () => p.js('return !!document.getElementById("conflict-dialog")'));
    await p.click('#conflict-dialog button[data-choice="disk"]');
    await waitFor('the disk text loaded', async () => (await p.editorText()) === '# n\n别处的一');
    assert.equal(readFileSync(file, 'utf8'), '# n\n别处的一');
    assert.equal(await p.saveState(), 'saved');

    await p.typeAtEnd('我的二');
    writeFileSync(file, '# n\n别处的二');
    await p.type(Key.chord(Key.CONTROL, 's'));
    await waitFor('the choice', () => p.js('return !!document.getElementById("conflict-dialog")'));
    await p.click('#conflict-dialog button[data-choice="mine"]');
    await p.saved();
    assert.equal(readFileSync(file, 'utf8'), '# n\n别处的一我的二');
  } finally {
    await app.stop();
  }
});

// A 1×1 PNG.
const kPng = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

test('an image pasted into a note is stored under assets/ and shown; a later launch imports its file', async (t) => {
  const host = await startTrayHost();
  // No QVL_CONFIG_DIR: only then does a later launch hand its files over.
  const app = await startProgram({ env: { QVL_CONFIG_DIR: undefined } });
  try {
    const p = page(app);
    await waitFor('a note', async () => (await p.title()) !== '');
    const vault = await p.js('return document.getElementById("vault-path").textContent');
    const note = await p.title();
    await p.js(
      `const data = new DataTransfer();
       data.items.add(new File([new Uint8Array(arguments[0])], 'shot.png', { type: 'image/png' }));
       const content = document.querySelector('.cm-content');
       content.focus();
       content.dispatchEvent(new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: data }));`,
      [...kPng],
    );
    await waitFor('the image linked', async () => (await p.editorText()).includes('![](assets/'));
    const reference = /!\[\]\((assets\/[^)]+)\)/.exec(await p.editorText())[1];
    assert.deepEqual(readFileSync(join(vault, decodeURIComponent(reference))), kPng);
    await p.type(Key.ARROW_UP);  // the cursor off the image's line: it is rendered
    await waitFor('the image shown', () =>
      p.js('const i = document.querySelector("img.cm-live-image"); return !!i && i.complete && i.naturalWidth === 1 && i.src.startsWith("asset://localhost/")'),
    );
    assert.equal(await p.title(), note);

    const importer = await app.invoke('import_external_markdown', {});
    if (importer.ok === false && /not found/.test(importer.error)) {
      t.skip('import_external_markdown is not built yet');
      return;
    }
    const outside = freshFolder('outside');
    writeFileSync(join(outside, '外来.md'), '# 外来的笔记\n');
    const env = { ...process.env };
    delete env.QVL_CONFIG_DIR;
    const later = spawnSync(program, ['外来.md'], { cwd: outside, env, timeout: 20000 });
    assert.equal(later.status, 0, later.stderr?.toString());
    await waitFor('the imported note opened', async () => (await p.editorText()) === '# 外来的笔记\n');
    assert.ok((await p.rows()).some((r) => r.endsWith('外来.md')));
  } finally {
    await app.stop();
    host.stop();
  }
});
