// Every export of the open note in the real program under WebKitWebDriver: the note bar's
// menu, the save dialog answered by the automation session, the files checked with the
// tools a person would open them with; printing through a print window; a note whose
// HTML tries to run script, in the editor, the exports and the print window; and a Word
// file that carries a large image, byte for byte.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { Key } from 'selenium-webdriver';

import { closeWindowWith, freshFolder, startProgram, vaultWith, waitFor } from './gui_harness.mjs';

const kLogo = new URL('../public/app-logo.png', import.meta.url).pathname;
const kNote = [
  '# 导出测试',
  '',
  '中文段落：你好，世界。',
  '',
  '| 列一 | 列二 |',
  '| --- | --- |',
  '| 甲单元 | 乙单元 |',
  '',
  '```js',
  'const answer = 42;',
  '```',
  '',
  '参见 [[其他笔记|另一篇笔记]]。',
  '',
  '![标志](assets/logo.png)',
  '',
].join('\n');
const kHostile = [
  '# 危险',
  '',
  '<img src=x onerror="window.__pwned = 1">',
  '',
  '<script>window.__pwned = 2</script>',
  '',
  '<a href="javascript:window.__pwned=3">点我</a> 安全文字',
  '',
  '<svg><g onload="window.__pwned = 4"></g></svg>',
  '',
  '<iframe srcdoc="<script>parent.__pwned = 5</script>"></iframe>',
  '',
  '<form action="https://example.invalid/"><button>提交</button></form>',
  '',
  '![秘密](secret.txt)',
  '',
].join('\n');

function run(command, ...args) {
  const answer = spawnSync(command, args, { encoding: 'utf8' });
  assert.equal(answer.status, 0, `${command} ${args.join(' ')}: ${answer.stderr}`);
  return answer.stdout;
}

const kCrcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function pngChunk(type, data) {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  let crc = 0xffffffff;
  for (const byte of typed) crc = kCrcTable[(crc ^ byte) & 255] ^ (crc >>> 8);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE((crc ^ 0xffffffff) >>> 0);
  return Buffer.concat([length, typed, sum]);
}

// An RGB picture of `side` × `side` pixels whose data is stored uncompressed: every byte
// value lies in the file, and it is about 3 × side² bytes long.
function storedPng(side) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(side, 0);
  header.writeUInt32BE(side, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const rows = Buffer.alloc(side * (1 + 3 * side));
  for (let i = 0; i < rows.length; i++) rows[i] = i % (1 + 3 * side) === 0 ? 0 : (i * 7 + (i >> 8)) & 255;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header),
    pngChunk('IDAT', deflateSync(rows, { level: 0 })),
    pngChunk('IEND', Buffer.alloc(0)),
  ]);
}

// Exports the open note by the note bar's menu item `item` to `path`, the save dialog
// answered by the automation session; `path` once written and the page is done.
async function exportNote(app, item, path) {
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  assert.deepEqual(await app.invoke('test:dialog|answer_save', { path }), { ok: true, value: null });
  await js('document.getElementById("export-note").click()');
  await waitFor('the export menu', () => js('return !document.getElementById("export-menu").hidden'));
  // Clicked after the script returns: a window the click opens must not cut the script's answer.
  await js('const id = arguments[0]; setTimeout(() => document.getElementById(id).click())', item);
  await waitFor(`the ${path} export`, async () => existsSync(path) && (await js('return !document.getElementById("export-note").disabled')), { timeoutMs: 60000 });
  const failures = await js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)');
  assert.deepEqual(failures, [], path);
  return path;
}

function fixtureVault() {
  // Outside the home folder: the exports read images wherever the vault lies.
  const vault = realpathSync(freshFolder('vault'));
  mkdirSync(join(vault, 'assets'));
  copyFileSync(kLogo, join(vault, 'assets', 'logo.png'));
  writeFileSync(join(vault, '笔记.md'), kNote);
  writeFileSync(join(vault, '其他笔记.md'), '# 其他\n');
  writeFileSync(join(vault, '危险.md'), kHostile);
  writeFileSync(join(vault, 'secret.txt'), 'TOP-SECRET');
  const config = freshFolder('config');
  const note = join(vault, '笔记.md');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: note, recent_files: [note] }));
  return { vault, config };
}

test('each export of a note, printing, and a note whose HTML tries to run script', async () => {
  const { vault, config } = fixtureVault();
  const out = freshFolder('exports');
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const editorText = () => js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()');
  // Clicked after the script returns: a window the click opens must not cut the script's answer.
  const pick = (item) => js('const id = arguments[0]; setTimeout(() => document.getElementById(id).click())', item);
  const exportTo = (item, file) => exportNote(app, item, join(out, file));
  try {
    await waitFor('the note', async () => (await editorText()).includes('中文段落'));
    const logo = readFileSync(kLogo);

    const html = readFileSync(await exportTo('export-html', '笔记.html'), 'utf8');
    assert.equal(html.match(/<img[^>]*>/)?.[0], `<img src="data:image/png;base64,${logo.toString('base64')}" alt="标志">`, 'the image inlined');
    for (const text of ['中文段落：你好，世界。', '<th>列一</th>', '<td>甲单元</td>', 'const answer = 42;', '另一篇笔记']) assert.ok(html.includes(text), text);

    // The CJK font maps some ideographs to their radicals' code points; NFKC folds them back.
    const pdfText = run('pdftotext', await exportTo('export-pdf', '笔记.pdf'), '-').normalize('NFKC');
    for (const text of ['导出测试', '中文段落', '甲单元', 'const answer = 42;', '另一篇笔记']) assert.ok(pdfText.includes(text), `${text} in ${pdfText}`);

    const docx = await exportTo('export-docx', '笔记.docx');
    const documentXml = run('unzip', '-p', docx, 'word/document.xml');
    for (const text of ['导出测试', '中文段落：你好，世界。', '甲单元', 'const answer = 42;', '另一篇笔记']) assert.ok(documentXml.includes(text), text);
    assert.match(run('unzip', '-l', docx), /word\/media\/\S+\.png/);

    assert.match(readFileSync(await exportTo('export-text', '笔记.txt'), 'utf8'), /^导出测试\n\n中文段落：你好，世界。\n\n列一\t列二\n甲单元\t乙单元\n\nconst answer = 42;\n/);

    const listing = run('unzip', '-Z1', await exportTo('export-zip', '笔记.zip')).trim().split('\n');
    assert.deepEqual(listing, ['笔记.md', 'assets/logo.png']);

    // The menu by keyboard alone: opened from the button, arrows move, Escape closes and
    // gives the focus back.
    await js('document.getElementById("export-note").focus()');
    await app.driver.switchTo().activeElement().sendKeys(Key.ARROW_DOWN);
    await waitFor('the menu', async () => (await js('return document.activeElement.id')) === 'export-html');
    await app.driver.switchTo().activeElement().sendKeys(Key.ARROW_DOWN);
    assert.equal(await js('return document.activeElement.id'), 'export-pdf');
    await app.driver.switchTo().activeElement().sendKeys(Key.ARROW_UP, Key.ARROW_UP);
    assert.equal(await js('return document.activeElement.id'), 'export-print');
    await app.driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    assert.deepEqual(await js('return [document.getElementById("export-menu").hidden, document.activeElement.id]'), [true, 'export-note']);

    // Printing: a print window shows the note with its image and closes when asked.
    const main = await app.driver.getWindowHandle();
    const before = await app.driver.getAllWindowHandles();
    await js('document.getElementById("export-note").click()');
    await pick('export-print');
    const printHandle = await waitFor('the print window', async () => (await app.driver.getAllWindowHandles()).find((h) => !before.includes(h)));
    await app.driver.switchTo().window(printHandle);
    await app.ready();
    assert.equal(await js('return document.activeElement.id'), 'print-now');
    assert.match(await js('return document.getElementById("print-root").textContent'), /中文段落：你好，世界。/);
    assert.ok(await js('const img = document.querySelector("#print-root img"); return img.complete && img.naturalWidth > 0'), 'the image shows');
    await closeWindowWith(app.driver, 'print-close');
    await app.driver.switchTo().window(main);

    // A note whose HTML would run script: not in the editor, nor in what is exported or printed.
    await js('document.querySelector(\'.tree-row[data-relative="危险.md"]\').click()');
    await waitFor('the hostile note', async () => (await editorText()).includes('onerror'));
    assert.equal(await js('return document.querySelectorAll(".cm-content [onerror], .cm-content script, .cm-content img[src=x]").length'), 0);
    const hostileHtml = readFileSync(await exportTo('export-html', '危险.html'), 'utf8');
    assert.ok(hostileHtml.includes('安全文字'));
    assert.doesNotMatch(hostileHtml, /onerror|onload|<script|javascript:|<iframe|<form|<button/i);
    // An image reference to a file that is no image carries none of its bytes out.
    assert.ok(hostileHtml.includes('<img alt="秘密">'));
    assert.ok(!hostileHtml.includes(Buffer.from('TOP-SECRET').toString('base64')));
    assert.deepEqual(run('unzip', '-Z1', await exportTo('export-zip', '危险.zip')).trim().split('\n'), ['危险.md']);
    const before2 = await app.driver.getAllWindowHandles();
    await js('document.getElementById("export-note").click()');
    await pick('export-print');
    const hostilePrint = await waitFor('the print window', async () => (await app.driver.getAllWindowHandles()).find((h) => !before2.includes(h)));
    await app.driver.switchTo().window(hostilePrint);
    await app.ready();
    assert.match(await js('return document.getElementById("print-root").textContent'), /安全文字/);
    assert.equal(await js('return document.querySelectorAll("#print-root script, #print-root [onerror], #print-root [onload], #print-root iframe, #print-root form, #print-root a[href^=javascript]").length'), 0);
    assert.equal(await js('return window.__pwned ?? null'), null);
    await closeWindowWith(app.driver, 'print-close');
    await app.driver.switchTo().window(main);
    assert.equal(await js('return window.__pwned ?? null'), null);

    // An assistant's Word and PDF export: the program's "export" request, answered by the
    // page's own renderers into the temporary file the request names, which the program
    // places in the grant's export folder.
    const exportGrant = { enabled: true, vaultPath: vault, export: true, exportDirectory: out };
    assert.deepEqual(await app.invoke('agent_save_access', { config: exportGrant }), { ok: true, value: null });
    for (const format of ['docx', 'pdf']) {
      const destination = join(out, `.qvl-export-agent.${format}`);
      await app.invoke('plugin:event|emit', {
        event: 'qvl-agent-request',
        payload: {
          id: `agent-${format}`,
          kind: 'export',
          name: 'export_note',
          args: { path: '笔记.md', format },
          value: { destination, notePath: join(vault, '笔记.md'), markdown: kNote, title: '笔记' },
        },
      });
      // The Word file is written in place: whole once it unpacks.
      const whole = () => existsSync(destination) && (format === 'pdf' || spawnSync('unzip', ['-tq', destination]).status === 0);
      await waitFor(`the assistant's ${format}`, whole, { timeoutMs: 60000 });
      const text = format === 'pdf' ? run('pdftotext', destination, '-').normalize('NFKC') : run('unzip', '-p', destination, 'word/document.xml');
      assert.ok(text.includes('中文段落'), format);
    }
  } finally {
    await app.stop();
  }
});

// The Word file reaches the disk as the bytes the page made: the image inside it is the
// note's image, byte for byte.
test('a Word export carries a large image whole', async () => {
  const image = storedPng(1024);
  const { vault, config } = vaultWith({ '大图.md': '# 大图\n\n![噪点](assets/noise.png)\n' });
  mkdirSync(join(vault, 'assets'));
  writeFileSync(join(vault, 'assets', 'noise.png'), image);
  const note = join(vault, '大图.md');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: note, recent_files: [note] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    await waitFor('the note', () => app.driver.executeScript('return document.querySelector(".cm-content")?.textContent.includes("大图")'));
    const docx = await exportNote(app, 'export-docx', join(freshFolder('exports'), '大图.docx'));
    const media = run('unzip', '-Z1', docx).split('\n').filter((entry) => entry.startsWith('word/media/'));
    assert.equal(media.length, 1, media.join(', '));
    const packed = spawnSync('unzip', ['-p', docx, media[0]], { maxBuffer: 64 << 20 });
    assert.equal(packed.status, 0, String(packed.stderr));
    assert.ok(image.length > 3 << 20);
    assert.ok(packed.stdout.equals(image), `the image in the Word file, ${packed.stdout.length} bytes of ${image.length}`);
  } finally {
    await app.stop();
  }
});
