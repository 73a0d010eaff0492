// The notes page as the tests of kept edits and imports drive it: a vault of given files,
// its configuration, the page's own controls, and the end of the program on a signal.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, waitFor } from './gui_harness.mjs';

// A vault of `files` (relative path to bytes), in a fresh folder or in `folder`.
export function vaultWith(files, folder = freshFolder('vault')) {
  mkdirSync(folder, { recursive: true });
  const vault = realpathSync(folder);
  for (const [relative, bytes] of Object.entries(files)) {
    mkdirSync(join(vault, relative, '..'), { recursive: true });
    writeFileSync(join(vault, relative), bytes);
  }
  return vault;
}

export function configFor(vault, folder = freshFolder('config')) {
  mkdirSync(folder, { recursive: true });
  writeFileSync(join(folder, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  return folder;
}

export function notesPage(app) {
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const p = {
    js,
    rows: () => js(`return [...document.querySelectorAll('.tree-row')]
      .sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top)).map(r => r.dataset.relative)`),
    title: () => js('return document.getElementById("note-title").textContent'),
    notices: () => js('return [...document.querySelectorAll(".notice")].map(n => n.textContent)'),
    dialog: () => js('return document.querySelector(".modal")?.id ?? null'),
    async clearNotices() {
      await js('document.querySelectorAll(".notice").forEach(n => n.remove())');
    },
    async row(relative) {
      await waitFor(`the row ${relative}`, async () => (await p.rows()).includes(relative));
      await js(`document.querySelector('.tree-row[data-relative="' + CSS.escape(arguments[0]) + '"]').click()`, relative);
    },
    async open(relative) {
      await p.row(relative);
      await waitFor(`the note ${relative}`, () => js('return document.getElementById("note-title").title === arguments[0]', relative));
    },
    async answer(text) {
      const input = await app.driver.findElement(By.id('name-dialog-input'));
      await input.clear();
      await input.sendKeys(text, Key.ENTER);
    },
    // The driver drops text sent in one call after a chord: two calls.
    async typeAtEnd(text) {
      const content = await app.driver.findElement(By.css('.cm-content'));
      await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
      await content.sendKeys(text);
      await waitFor('the text typed', () => js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString().endsWith(arguments[0])', text));
    },
    async save() {
      await (await app.driver.findElement(By.css('.cm-content'))).sendKeys(Key.chord(Key.CONTROL, 's'));
      await waitFor('the note saved', async () => (await js('return document.getElementById("save-state").dataset.state')) === 'saved');
    },
    // A person's edit and Ctrl+S, made the moment `start` has sent its command: before
    // the answer of a rename or move can come back.
    async editAndSaveWhile(start, text) {
      await js(
        `${start};
         await new Promise((done) => setTimeout(done, 0));
         const view = document.querySelector('.cm-content').cmTile.root.view;
         view.dispatch({ changes: { from: view.state.doc.length, insert: arguments[0] } });
         window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true }));`,
        text,
      );
    },
    dragScript: (source, target) => `
      const row = (r) => document.querySelector('.tree-row[data-relative="' + CSS.escape(r) + '"]');
      const from = row(${JSON.stringify(source)}), to = row(${JSON.stringify(target)});
      const box = to.getBoundingClientRect();
      const data = new DataTransfer();
      from.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
      to.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data, clientY: box.top + box.height / 2 }));
      to.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data, clientY: box.top + box.height / 2 }))`,
  };
  return p;
}

// A logout or a closed terminal: the typed text is saved, then the program ends.
export async function endsOnSignal(app, p, vault, signal) {
  await p.open('a.md');
  await p.typeAtEnd(signal);
  process.kill(app.programPid(), signal);
  await waitFor(`the program to end on ${signal}`, () => app.exitStatus() !== null);
  assert.equal(app.exitStatus(), 0, signal);
  assert.equal(readFileSync(join(vault, 'a.md'), 'utf8'), `# a\n${signal}`, signal);
}

