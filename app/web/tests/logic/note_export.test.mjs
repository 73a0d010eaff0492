import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { noteToDocx, packDocx } from '../../src/note_docx.ts';
import { zipImagePath } from '../../src/note_exporters.ts';
import { localImagePath } from '../../src/note_html.ts';
import { listEmbeds, listImageReferences, noteToPlainText, parseWikiInside, renderNoteHtml } from '../../src/note_render.ts';

const kNote = [
  '# 标题 Title',
  '',
  '正文 with [[Other Note#第二节|另一篇]] and [[plain]].',
  '',
  '| 名称 | 值 |',
  '| --- | --- |',
  '| 甲 | `1` |',
  '',
  '```js',
  'const x = "<b>";',
  '```',
  '',
  '- 一',
  '- 二',
  '',
  '1. first',
  '2. second',
  '',
  '![图](assets/pic%201.png)',
  '',
].join('\n');

test('wiki links are read as target, heading and label, blanks as none', () => {
  for (const [inside, embed, expected] of [
    ['Note', false, { target: 'Note', label: null, heading: null, embed: false }],
    [' Note # 节 | 看 ', true, { target: 'Note', label: '看', heading: '节', embed: true }],
    ['Note#|', false, { target: 'Note', label: null, heading: null, embed: false }],
    ['\u3000#h', false, null],
  ]) {
    assert.deepEqual(parseWikiInside(inside, embed), expected, inside);
  }
});

test('the HTML keeps tables, code, wiki links and images, and escapes what a link holds', () => {
  const html = renderNoteHtml(kNote);
  assert.match(html, /<h1>标题 Title<\/h1>/);
  assert.match(html, /<a class="wiki-link" data-wiki-target="Other Note" data-wiki-heading="第二节">另一篇<\/a>/);
  assert.match(html, /<a class="wiki-link" data-wiki-target="plain">plain<\/a>/);
  assert.match(html, /<table>[\s\S]*<th>名称<\/th>[\s\S]*<td><code>1<\/code><\/td>/);
  assert.match(html, /<pre><code class="language-js">const x = &quot;&lt;b&gt;&quot;;/);
  assert.match(html, /<img src="assets\/pic%201.png" alt="图">/);
  assert.match(renderNoteHtml('[[a"><img src=x onerror=alert(1)>]]'), /data-wiki-target="a&quot;&gt;&lt;img src=x onerror=alert\(1\)&gt;"/);
  // Raw HTML is passed on for the sanitiser to judge: this module never touches a document.
  assert.match(renderNoteHtml('<script>x()</script>'), /<script>/);
});

test('embeds show the embedded text once, and an embed inside it stays a link', () => {
  assert.deepEqual(listEmbeds('![[A]] ![[A]] ![[B#h]] [[C]]').map((l) => [l.target, l.heading]), [['A', null], ['B', 'h']]);
  const html = renderNoteHtml('![[A]]\n\n![[Missing]]', new Map([['A', '## A 的节\n\n![[A]]']]));
  assert.match(html, /<div class="wiki-embed" data-wiki-target="A"><div class="wiki-embed-title">A<\/div><h2>A 的节<\/h2>\n<p><a class="wiki-link" data-wiki-target="A">A<\/a><\/p>/);
  assert.match(html, /<a class="wiki-link" data-wiki-target="Missing">Missing<\/a>/);
});

test('plain text keeps words, list marks and cells, and drops marks and raw HTML', () => {
  assert.deepEqual(listImageReferences(kNote + '\n![again](assets/pic%201.png) ![b](b.gif)'), ['assets/pic%201.png', 'b.gif']);
  assert.equal(
    noteToPlainText(kNote + '\n<div>raw</div>\n\n**粗** _斜_\n'),
    '标题 Title\n\n正文 with 另一篇 and plain.\n\n名称\t值\n甲\t1\n\nconst x = "<b>";\n\n- 一\n- 二\n\n1. first\n2. second\n\n图\n\n粗 斜\n',
  );
});

test('the Word document holds the text of headings, cells, lists, code and links', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'qvl-docx-'));
  try {
    const file = join(folder, 'note.docx');
    writeFileSync(file, await packDocx(noteToDocx(kNote + '\n<script>bad()</script>\n', { title: '标题' })));
    const xml = spawnSync('unzip', ['-p', file, 'word/document.xml'], { encoding: 'utf8' });
    assert.equal(xml.status, 0, xml.stderr);
    for (const text of ['标题 Title', '另一篇', '名称', '甲', 'const x = &quot;&lt;b&gt;&quot;;', '一', 'second', '图']) {
      assert.ok(xml.stdout.includes(`>${text}<`), text);
    }
    assert.ok(xml.stdout.includes('<w:tbl>'), 'a table');
    assert.ok(xml.stdout.includes('w:numPr'), 'numbered and bulleted items');
    assert.ok(!xml.stdout.includes('bad()'), 'raw HTML left out');
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the Word document holds an embedded note\'s text, and a missing embed as a link', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'qvl-docx-'));
  try {
    const file = join(folder, 'note.docx');
    const embeds = new Map([['目标', '## 目标的节\n\n嵌入的**内容**']]);
    writeFileSync(file, await packDocx(noteToDocx('# 周报\n\n![[目标]]\n\n![[缺少]]\n', { title: '周报', embeds })));
    const xml = spawnSync('unzip', ['-p', file, 'word/document.xml'], { encoding: 'utf8' });
    assert.equal(xml.status, 0, xml.stderr);
    for (const text of ['目标的节', '嵌入的内容', '缺少']) assert.ok(xml.stdout.includes(`>${text}<`), text);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('an export takes local image files only, and keeps them where the note refers to them', () => {
  const note = '/v/docs/笔记.md';
  for (const [reference, expected] of [
    ['assets/a%20b.PNG', '/v/docs/assets/a b.PNG'],
    ['../pics/c.webp', '/v/pics/c.webp'],
    ['<assets/d.svg>', '/v/docs/assets/d.svg'],
    ['../../etc/passwd', null],
    ['/home/u/.ssh/id_ed25519', null],
    ['assets/archive.png.zip', null],
    ['https://example.com/e.png', null],
    ['data:image/png;base64,AAAA', null],
  ]) {
    assert.equal(localImagePath(note, reference), expected, reference);
  }
  assert.equal(zipImagePath(note, '/v/docs/assets/a b.PNG'), 'assets/a b.PNG');
  assert.equal(zipImagePath(note, '/v/pics/c.webp'), 'assets/c.webp');
  assert.equal(zipImagePath(note, '/v/docs/..\\..\\..\\evil.png'), 'assets/.._.._.._evil.png');
});
