// Notes that refer to one another, in the real program: link suggestions, following links
// and headings, a missing note created from its link, the side panel, embeds that follow
// their note and keep its HTML inert, and the vault search.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const kNotes = {
  'a.md': '# A\n\n见 [[b]] 与 [[c#第二节]]，还有 [[缺少的笔记]]。\n\n![[c#第二节]]\n\n![[evil]]\n\n## 小结\n\n- 要点\n',
  'b.md': '# B\n\n回到 [[a]]。\n',
  'c.md': '# C\n\n## 第一节\n\n一\n\n## 第二节\n\n二的内容',
  'evil.md': '# Evil\n\n<img src=x onerror="window.__pwned = 1">\n\n<script>window.__pwned = 2</script>\n\n<a href="javascript:window.__pwned=3">点我</a> 正文\n',
  'x/d.md': '# D\n\n引用 [[a]]\n',
};

test('links, the side panel, embeds and the search of a small vault', async () => {
  const vault = realpathSync(freshFolder('vault'));
  for (const [relative, text] of Object.entries(kNotes)) {
    mkdirSync(join(vault, relative, '..'), { recursive: true });
    writeFileSync(join(vault, relative), text);
  }
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: join(vault, 'a.md'), recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const { driver } = app;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  const title = () => js('return document.getElementById("note-title").textContent');
  const opened = (name) => waitFor(`the note ${name}`, async () => (await title()) === name);
  const view = 'document.querySelector(".cm-content").cmTile.root.view';
  const editorText = () => js(`return ${view}.state.doc.toString()`);
  const cursorLine = () => js(`const v = ${view}; return v.state.doc.lineAt(v.state.selection.main.head).number - 1`);
  const texts = (css) => js('return [...document.querySelectorAll(arguments[0])].map(e => e.textContent)', css);
  const panel = async () => ({
    outline: await texts('#outline-list .link-panel-entry'),
    outgoing: await texts('#outgoing-list .link-panel-entry'),
    backlinks: (await texts('#backlink-list .link-panel-entry')).sort(),
  });
  // A click on the shown link whose text (brackets hidden or not) names `target`, found
  // and pressed in one step: the editor redraws its lines whenever the cursor moves.
  const clickLink = (target) =>
    waitFor(`the link ${target}`, () =>
      js(
        `const span = [...document.querySelectorAll('.cm-live-wikilink')].find(s => s.textContent.replace(/^\\[\\[|\\]\\]$/g, '') === arguments[0]);
         if (!span) return false;
         span.scrollIntoView({ block: 'center' });
         const box = span.getBoundingClientRect();
         const at = { bubbles: true, cancelable: true, button: 0, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 };
         span.dispatchEvent(new MouseEvent('mousedown', at));
         span.dispatchEvent(new MouseEvent('mouseup', at));
         return true;`,
        target,
      ),
    );
  const typeAtEnd = async (text) => {
    const content = await driver.findElement(By.css('.cm-content'));
    await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await content.sendKeys(text);
  };
  // Keys at the cursor as it is (moving it would close the suggestions).
  const press = async (...keys) => (await driver.findElement(By.css('.cm-content'))).sendKeys(...keys);
  try {
    await opened('a');

    // The side panel of a: its outline and links as the fixture holds them.
    const expected = {
      outline: ['A', '小结', '要点'],
      outgoing: ['b', 'c › 第二节', '缺少的笔记', 'evil'],
      backlinks: ['b', 'd'],
    };
    await waitFor('the panel of a', async () => JSON.stringify(await panel()) === JSON.stringify(expected)).catch(async (error) => {
      assert.deepEqual(await panel(), expected);
      throw error;
    });
    assert.deepEqual(await texts('#outline-list .link-panel-entry[data-depth]').then((t) => t.length), 3);
    await js('[...document.querySelectorAll("#outline-list .link-panel-entry")].find(b => b.textContent === "小结").click()');
    assert.equal(await cursorLine(), 8, 'the outline jumps to its heading');

    // Embeds: the heading's section only, and the embedded HTML inert.
    const embedBody = (target) => js(`return document.querySelector('.cm-embed[data-target="${target}"] .cm-embed-body')?.textContent ?? null`);
    await waitFor('the embed of c', async () => (await embedBody('c'))?.includes('二的内容'));
    assert.ok(!(await embedBody('c')).includes('一'), 'only the named section');
    assert.match(await embedBody('c'), /第二节/);
    await waitFor('the embed of evil', async () => (await embedBody('evil'))?.includes('正文'));
    await js('document.querySelector(\'.cm-embed[data-target="evil"] .cm-embed-body a\').click()');
    assert.equal(await js('return window.__pwned ?? null'), null, 'nothing of the note ran');
    assert.equal(await js('return document.querySelectorAll(".cm-embed [onerror], .cm-embed script, .cm-embed [href]").length'), 0);

    // Typing "[[" offers the vault's notes; a pick closes the link.
    await typeAtEnd('\n[[');
    const offered = () => texts('.cm-tooltip-autocomplete li .cm-completionLabel');
    await waitFor('the suggestions', async () => (await offered()).length === 5);
    assert.deepEqual(await offered(), ['a', 'b', 'c', 'evil', 'x/d']);
    await press('x');
    await waitFor('the narrowed suggestions', async () => JSON.stringify(await offered()) === '["x/d"]');
    await press(Key.ENTER);
    await waitFor('the link completed', async () => (await editorText()).endsWith('[[x/d]]'));
    await typeAtEnd('\n[[c#');
    await waitFor('the headings of c', async () => JSON.stringify(await offered()) === '["C","第一节","第二节"]');
    await press('二');
    await waitFor('the narrowed headings', async () => JSON.stringify(await offered()) === '["第二节"]');
    await press(Key.ESCAPE);

    // Following a link opens its note; a heading link lands on the heading.
    await clickLink('b');
    await opened('b');
    await waitFor('the backlinks of b', async () => JSON.stringify((await panel()).backlinks) === '["a"]');
    await js('document.querySelector("#backlink-list .link-panel-entry").click()');
    await opened('a');
    await clickLink('c#第二节');
    await opened('c');
    assert.equal(await cursorLine(), 6, 'at the heading');

    // An edit of the embedded section shows in the embed once saved.
    await typeAtEnd('，已更新');
    await driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, 's'));
    await waitFor('c saved', () => readFileSync(join(vault, 'c.md'), 'utf8').endsWith('二的内容，已更新'));
    await js('document.querySelector(\'.tree-row[data-relative="a.md"]\').click()');
    await opened('a');
    await waitFor('the embed follows c', async () => (await embedBody('c'))?.includes('二的内容，已更新'));
    // Changed outside the editor: the embed follows at the next save of the open note.
    writeFileSync(join(vault, 'c.md'), `${kNotes['c.md']}，磁盘上又改了`);
    await typeAtEnd(' ');
    await driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, 's'));
    await waitFor('the embed refreshed', async () => (await embedBody('c'))?.includes('磁盘上又改了'));

    // A missing note is offered for creation and opened.
    await clickLink('缺少的笔记');
    await waitFor('the offer to create it', () => js('return document.querySelector("#create-link-dialog button.primary") !== null'));
    assert.match(await js('return document.querySelector("#create-link-dialog .modal-message").textContent'), /缺少的笔记\.md/);
    await js('document.querySelector("#create-link-dialog button.primary").click()');
    await opened('缺少的笔记');
    assert.ok(existsSync(join(vault, '缺少的笔记.md')));

    // The search: snippets with the match marked, the keyboard, the hit opened at its match.
    const box = await driver.findElement(By.id('search-box'));
    await box.click();
    await box.sendKeys('磁盘上');
    await waitFor('the hits', async () => (await js('return document.getElementById("search-results").dataset.query')) === '磁盘上');
    assert.deepEqual(await js('return [...document.querySelectorAll(".search-hit")].map(h => h.dataset.relative)'), ['c.md']);
    assert.deepEqual(await texts('.search-hit mark'), ['磁盘上']);
    assert.match((await texts('.search-hit-snippet'))[0], /二的内容，磁盘上又改了/);
    await box.sendKeys(Key.ESCAPE);
    assert.equal(await js('return document.getElementById("search-results").hidden'), true);
    await box.sendKeys(Key.ARROW_DOWN);
    await waitFor('the list again', async () => !(await js('return document.getElementById("search-results").hidden')));
    await box.sendKeys(Key.ENTER);
    await opened('c');
    assert.equal(await js(`const v = ${view}; const s = v.state.selection.main; return v.state.sliceDoc(s.from, s.to)`), '磁盘上');
    assert.equal(await js('return localStorage.getItem("quorvel.lastSearch")'), '磁盘上', 'the last query kept');
  } finally {
    await app.stop();
  }
});
