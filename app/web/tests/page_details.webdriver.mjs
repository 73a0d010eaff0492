// What the notes page shows and does in the real program, in one session: the focus at
// start, links with a label, embeds, the save state after undo, the vault search, the
// settings dialog in the smallest window, the editor's find panel, and the system
// clipboard both ways (an export copied out, an image pasted in).
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

function run(command, ...args) {
  const answer = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(answer.status, 0, `${command} ${args.join(' ')}: ${answer.stderr}`);
  return answer.stdout;
}

const kClipboard = new URL('./system_clipboard.py', import.meta.url).pathname;
const kLogo = new URL('../public/app-logo.png', import.meta.url).pathname;

function readClipboard(type) {
  const answer = spawnSync('/usr/bin/python3', [kClipboard, 'read', type], { encoding: 'utf8', timeout: 10000 });
  assert.equal(answer.status, 0, answer.stderr);
  return Buffer.from(answer.stdout.trim(), 'base64').toString('utf8');
}

// The clipboard owned by another program holding an image, until `release`.
async function ownClipboardImage(file) {
  const child = spawn('/usr/bin/python3', [kClipboard, 'image', file], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.stdout.once('data', resolve);
  });
  return { release: () => child.stdin.end() };
}

let app;
let vault;
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const view = 'document.querySelector(".cm-content").cmTile.root.view';
const editorText = () => js(`return ${view}.state.doc.toString()`);
const saveState = () => js('return document.getElementById("save-state").dataset.state');
const content = () => app.driver.findElement(By.css('.cm-content'));

// One program for every case; each case leaves the page as it found it.
before(async () => {
  vault = realpathSync(freshFolder('vault'));
  writeFileSync(join(vault, '周报.md'), '# 周报\n\n本周见 [[目标|别名]] 一文。\n\n![[目标]]\n');
  writeFileSync(join(vault, '目标.md'), '# 目标\n\n嵌入的内容\n');
  writeFileSync(join(vault, '单行.md'), '工具目录\n');
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: join(vault, '周报.md'), recent_files: [] }));
  app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  await waitFor('the note', async () => (await editorText()).startsWith('# 周报'));
});

after(async () => {
  await app?.stop();
});

test('the editor has the focus at start', async () => {
  assert.equal(await js('return document.activeElement?.classList.contains("cm-content") ?? false'), true);
});

test('off the cursor line a labelled link shows its label, an embed its note, and no image above it', async () => {
  await waitFor('the embed', () => js('return document.querySelector(\'.cm-embed[data-target="目标"] .cm-embed-body\')?.textContent.includes("嵌入的内容") ?? false'));
  assert.equal(await js('return [...document.querySelectorAll(".cm-line")].find(l => l.textContent.includes("本周见"))?.textContent'), '本周见 别名 一文。');
  // The editor's own cursor helpers are images without an address.
  assert.deepEqual(await js('return [...document.querySelectorAll(".cm-content img[src]")].map(i => i.src)'), []);
});

test('typing and undoing it leaves the note saved', async () => {
  await (await content()).sendKeys(Key.chord(Key.CONTROL, Key.END));
  await (await content()).sendKeys('多');
  await waitFor('unsaved', async () => (await saveState()) === 'unsaved');
  await (await content()).sendKeys(Key.chord(Key.CONTROL, 'z'));
  await waitFor('the text undone', async () => !(await editorText()).endsWith('多'));
  assert.equal(await saveState(), 'saved');
});

test('a query left with Esc before the search starts leaves no list behind', async () => {
  await app.driver.findElement(By.id('search-box')).sendKeys('内容', Key.ESCAPE);
  await js('return new Promise(r => setTimeout(r, 800))');
  assert.equal(await js('return document.getElementById("search-results").hidden'), true);
});

test('the find panel speaks the program\'s language', async () => {
  await (await content()).sendKeys(Key.chord(Key.CONTROL, 'f'));
  await waitFor('the find panel', () => js('return !!document.querySelector(".cm-search")'));
  assert.deepEqual(
    await js('const p = document.querySelector(".cm-search"); return [p.querySelector("[name=search]").placeholder, p.querySelector("[name=next]").textContent, p.querySelector("[name=close]").getAttribute("aria-label")]'),
    ['查找', '下一个', '关闭'],
  );
  await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
});

test('every settings tab shows its own panel only, inside the smallest window, its last line in reach', async () => {
  await app.driver.manage().window().setRect({ width: 800, height: 500 });
  await waitFor('the small window', () => js('return window.innerHeight <= 500 && window.innerWidth <= 800'));
  await app.driver.findElement(By.id('open-settings')).click();
  try {
    for (const tab of ['agent', 'ai', 'webdav', 'shortcuts', 'about']) {
      await app.driver.findElement(By.id(`settings-tab-${tab}`)).click();
      const seen = await js(
        `const shown = [...document.querySelectorAll('#settings-dialog [role=tabpanel]')].filter(p => p.getClientRects().length > 0);
         const dialog = document.getElementById('settings-dialog').getBoundingClientRect();
         const inWindow = dialog.top >= 0 && dialog.bottom <= innerHeight && dialog.left >= 0 && dialog.right <= innerWidth;
         let last = shown[0];
         while (last?.lastElementChild) last = last.lastElementChild;
         last?.scrollIntoView({ block: 'end' });
         const box = last?.getBoundingClientRect();
         return { shown: shown.map(p => p.dataset.tab), inWindow, lastReached: !!box && box.bottom <= dialog.bottom + 1 && box.top >= dialog.top };`,
      );
      assert.deepEqual(seen, { shown: [tab], inWindow: true, lastReached: true }, tab);
    }
    assert.doesNotMatch(await js('return document.querySelector("#settings-dialog [data-tab=webdav]").textContent'), /通用/);
  } finally {
    await js('document.querySelector(\'#settings-dialog [aria-label="关闭设置"]\')?.click()');
  }
});

test('switching writing off takes managing with it, and switching it on again does not bring managing back', async () => {
  await app.driver.findElement(By.id('open-settings')).click();
  try {
    await waitFor('the access panel', () => js('return !!document.getElementById("agent-manage")'));
    const ticks = () => js('return ["agent-enabled", "agent-write", "agent-manage"].map(id => document.getElementById(id).checked)');
    for (const id of ['agent-enabled', 'agent-write', 'agent-manage']) {
      if (!(await js('return document.getElementById(arguments[0]).checked', id))) await js('document.getElementById(arguments[0]).click()', id);
    }
    assert.deepEqual(await ticks(), [true, true, true]);
    await js('document.getElementById("agent-write").click()');
    assert.deepEqual(await ticks(), [true, false, false]);
    await js('document.getElementById("agent-write").click()');
    assert.deepEqual(await ticks(), [true, true, false]);
  } finally {
    await js('document.querySelector(\'#settings-dialog [aria-label="关闭设置"]\')?.click()');
  }
});

test('the export menu\'s copy puts the note on the system clipboard as HTML and as text', async () => {
  await js('document.getElementById("export-note").click()');
  await waitFor('the export menu', () => js('return !document.getElementById("export-menu").hidden'));
  await js('setTimeout(() => document.getElementById("export-copy").click())');
  await waitFor('the HTML copied', () => readClipboard('text/html').includes('周报'));
  assert.match(readClipboard('text/html'), /<h1[^>]*>周报<\/h1>/);
  assert.match(readClipboard('UTF8_STRING'), /^周报\n[^]*本周见/);
  assert.deepEqual(await js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)'), []);
});

test('an image another program copied is pasted with Ctrl+V into the vault\'s assets', async () => {
  const owner = await ownClipboardImage(kLogo);
  try {
    await (await content()).sendKeys(Key.chord(Key.CONTROL, Key.END));
    await (await content()).sendKeys(Key.chord(Key.CONTROL, 'v'));
    await waitFor('the image linked', async () => /!\[\]\(assets\/[^)]+\.png\)/.test(await editorText()));
    const reference = /!\[\]\((assets\/[^)]+)\)/.exec(await editorText())[1];
    assert.equal(readFileSync(join(vault, decodeURIComponent(reference))).subarray(1, 4).toString('latin1'), 'PNG');
  } finally {
    owner.release();
  }
});

test('a one-line note is one white PDF page whose text reads back as written; Word takes the embeds', async () => {
  const out = freshFolder('exports');
  const exportTo = async (item, file) => {
    const path = join(out, file);
    await app.invoke('test:dialog|answer_save', { path });
    await js('document.getElementById("export-note").click()');
    await waitFor('the export menu', () => js('return !document.getElementById("export-menu").hidden'));
    await js('const id = arguments[0]; setTimeout(() => document.getElementById(id).click())', item);
    await waitFor(`the ${file} export`, async () => existsSync(path) && (await js('return !document.getElementById("export-note").disabled')), { timeoutMs: 60000 });
    return path;
  };
  const docx = await exportTo('export-docx', '周报.docx');
  assert.match(run('unzip', '-p', docx, 'word/document.xml'), />嵌入的内容</);

  await js('document.querySelector(\'.tree-row[data-relative="单行.md"]\').click()');
  await waitFor('the one-line note', async () => (await editorText()) === '工具目录\n');
  const pdf = await exportTo('export-pdf', '单行.pdf');
  assert.match(run('pdfinfo', pdf), /^Pages:\s+1$/m);
  assert.equal(run('pdftotext', pdf, '-').trim(), '工具目录');
  // The top of the page down to where the text begins (a third of an inch at 30 dpi) is
  // paper white, the margin the window's colour once showed in included.
  const page = spawnSync('pdftoppm', ['-r', '30', '-gray', '-f', '1', '-l', '1', '-H', '12', pdf], { maxBuffer: 1 << 24 }).stdout;
  const [, width, height] = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(page.toString('latin1', 0, 30)).map(Number);
  const pixels = page.subarray(page.length - width * height);
  assert.ok(pixels.every((value) => value === 255), 'no band above the text');
});
