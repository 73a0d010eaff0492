import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  filterHeadings,
  findMatch,
  headingLine,
  highlightPieces,
  linkTypingAt,
  outlineItemLine,
  outlineLines,
  wikiLinkAt,
  wikiLinksIn,
} from '../../src/wiki_link_text.ts';

const pick = ({ target, heading, label, embed }) => ({ target, heading, label, embed });

test('links are cut as the link index cuts them', () => {
  for (const [text, expected] of [
    ['[[Note]]', { target: 'Note', heading: null, label: null, embed: false }],
    ['![[ c # 第二节 ]]', { target: 'c', heading: '第二节', label: null, embed: true }],
    ['\\![[a]]', { target: 'a', heading: null, label: null, embed: false }],
    ['[[a|b#c]]', { target: 'a|b', heading: 'c', label: null, embed: false }],
    ['[[a#h|显示]]', { target: 'a', heading: 'h', label: '显示', embed: false }],
    ['[[显示|x/y]]', { target: 'x/y', heading: null, label: '显示', embed: false }],
    ['[[shown|b.md]]', { target: 'b.md', heading: null, label: 'shown', embed: false }],
    ['[[a|b]]', { target: 'a', heading: null, label: 'b', embed: false }],
    ['[[a#  ]]', { target: 'a', heading: null, label: null, embed: false }],
    ['[[\u3000全角\u3000]]', { target: '全角', heading: null, label: null, embed: false }],
  ]) {
    const links = wikiLinksIn(text);
    assert.equal(links.length, 1, text);
    assert.deepEqual(pick(links[0]), expected, text);
  }
  assert.deepEqual(wikiLinksIn('[[ ]] [[#h]]'), [], 'an empty target is no link');
  assert.deepEqual(wikiLinksIn('[[open [[b]]').map((l) => [l.from, l.to, l.target]), [[0, 12, 'open [[b']], 'the first "]]" closes');
  assert.deepEqual(wikiLinksIn('[[a [b]]').map((l) => l.target), ['a [b']);
  assert.deepEqual(wikiLinksIn('[[unclosed then [[b]]').map((l) => l.target), ['unclosed then [[b']);
  assert.deepEqual(wikiLinksIn('x ]] [[ only open').map((l) => l.target), []);
});

test('the link under a position: inside and at its ends, not beside it', () => {
  const line = '见 [[b]] 与 ![[c#h]]';
  assert.equal(wikiLinkAt(line, 1), null);
  assert.equal(wikiLinkAt(line, 2)?.target, 'b');
  assert.equal(wikiLinkAt(line, 5)?.target, 'b');
  assert.equal(wikiLinkAt(line, 7)?.target, 'b');
  assert.equal(wikiLinkAt(line, 8), null);
  assert.deepEqual(pick(wikiLinkAt(line, 12)), { target: 'c', heading: 'h', label: null, embed: true });
});

test('typing after "[[" asks for notes, after "[[note#" for its headings', () => {
  for (const [before, expected] of [
    ['见 [[', { kind: 'note', query: '', from: 4 }],
    ['见 [[读书', { kind: 'note', query: '读书', from: 4 }],
    ['[[a]] 和 [[b', { kind: 'note', query: 'b', from: 10 }],
    ['[[c#', { kind: 'heading', note: 'c', query: '', from: 4 }],
    ['[[ x/c #第', { kind: 'heading', note: 'x/c', query: '第', from: 8 }],
    ['[[a]] done', null],
    ['[[a|label', null],
    ['[[#h', null],
    ['[ [', null],
  ]) {
    assert.deepEqual(linkTypingAt(before), expected, before);
  }
  const headings = [{ level: 1, text: 'Intro' }, { level: 2, text: '第二节' }, { level: 2, text: 'Setup intro' }];
  assert.deepEqual(filterHeadings(headings, ' intro').map((h) => h.text), ['Intro', 'Setup intro']);
  assert.deepEqual(filterHeadings(headings, ''), headings);
});

test('outline lines and heading jumps follow the program\'s outline', () => {
  const text = '# A\n\ntext\n```\n# fenced\n```\n## B\n- item\n  - child\n    - deeper\n3. third\n-item\n- \n#######x\n';
  assert.deepEqual(
    outlineLines(text).map(({ kind, depth, text: t, line }) => [kind, depth, t, line]),
    [
      ['heading', 0, 'A', 0],
      ['heading', 1, 'B', 6],
      ['list', 4, 'item', 7],
      ['list', 5, 'child', 8],
      ['list', 6, 'deeper', 9],
      ['list', 4, 'third', 10],
    ],
  );
  assert.equal(headingLine(text, 'b'), 6, 'ASCII case folding');
  assert.equal(headingLine(text, '# A / ## B'), 6, 'a heading path names its last piece');
  assert.equal(headingLine(text, 'fenced'), null);
  // The program's outline answered for the saved text; the editor may hold more.
  assert.equal(outlineItemLine(text, { kind: 'heading', text: 'B' }, 1), 6);
  assert.equal(outlineItemLine(`# new\n${text}`, { kind: 'heading', text: 'B' }, 1), 7, 'found by text when it moved');
  assert.equal(outlineItemLine(text, { kind: 'heading', text: 'gone' }, 0), null);
  assert.deepEqual(outlineLines('# a\r\n## b\r\n').map((o) => o.text), ['a', 'b']);
});

test('a match is found and marked in the text as it is', () => {
  assert.deepEqual(findMatch('Hello World', ' world '), { from: 6, to: 11 });
  assert.equal(findMatch('abc', '  '), null);
  assert.equal(findMatch('abc', 'x'), null);
  // "İ" lower-cases to two UTF-16 units: the match after it keeps its place.
  assert.deepEqual(findMatch('İİ 笔记 Note', 'note'), { from: 6, to: 10 });
  assert.deepEqual(findMatch('xİy', 'i̇'), { from: 1, to: 2 }, 'a match inside a longer lower case covers the character');
  assert.deepEqual(findMatch('a😀b', '😀b'), { from: 1, to: 4 }, 'astral characters stay whole');
  assert.deepEqual(highlightPieces('…前文 二的内容 后文…', '二的内容'), [
    { text: '…前文 ', match: false },
    { text: '二的内容', match: true },
    { text: ' 后文…', match: false },
  ]);
  assert.deepEqual(highlightPieces('notes/Plan.md', 'plan'), [
    { text: 'notes/', match: false },
    { text: 'Plan', match: true },
    { text: '.md', match: false },
  ]);
  assert.deepEqual(highlightPieces('nothing here', 'zzz'), [{ text: 'nothing here', match: false }]);
});
