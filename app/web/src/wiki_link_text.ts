// Wiki links as the page reads them in the editor's text, with the same cuts as the
// program's link index makes, so that what a click opens is what the backlinks count.
// No DOM here: the logic tests run it under node.

// Unicode White_Space: the set the program trims with (JavaScript's \s differs in U+0085
// and U+FEFF).
const kSpace = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]';
const kLeading = new RegExp(`^${kSpace}+`, 'u');
const kTrailing = new RegExp(`${kSpace}+$`, 'u');

export function trimSpace(text: string): string {
  return text.replace(kLeading, '').replace(kTrailing, '');
}

export function trimStart(text: string): string {
  return text.replace(kLeading, '');
}

export interface WikiLink {
  // Offsets in the text handed in, from the "!" of an embed or the first "[" through "]]".
  from: number;
  to: number;
  embed: boolean;
  target: string;
  heading: string | null;
  label: string | null;
}

const pathLike = (side: string) => side.includes('/') || side.endsWith('.md');
const orNull = (text: string) => (text === '' ? null : text);

// The target, heading and label of a link's inner text; null when the target is empty.
export function splitWikiInner(inner: string): Pick<WikiLink, 'target' | 'heading' | 'label'> | null {
  const text = trimSpace(inner);
  let target: string;
  let heading: string | null = null;
  let label: string | null = null;
  const hash = text.indexOf('#');
  if (hash >= 0) {
    target = trimSpace(text.slice(0, hash));
    const rest = text.slice(hash + 1);
    const bar = rest.indexOf('|');
    if (bar >= 0) {
      heading = orNull(trimSpace(rest.slice(0, bar)));
      label = orNull(trimSpace(rest.slice(bar + 1)));
    } else {
      heading = orNull(trimSpace(rest));
    }
  } else {
    const bar = text.indexOf('|');
    if (bar >= 0) {
      const a = trimSpace(text.slice(0, bar));
      const b = trimSpace(text.slice(bar + 1));
      if (!pathLike(a) && pathLike(b)) {
        target = b;
        label = orNull(a);
      } else {
        target = a;
        label = orNull(b);
      }
    } else {
      target = text;
    }
  }
  return target === '' ? null : { target, heading, label };
}

// Every link of `text` in order: whatever lies between a "[[" and the next "]]" is one;
// an unclosed "[[" is passed by one character only.
export function wikiLinksIn(text: string): WikiLink[] {
  const links: WikiLink[] = [];
  let cursor = 0;
  for (;;) {
    const p = text.indexOf('[[', cursor);
    if (p < 0 || p + 2 >= text.length) break;
    const q = text.indexOf(']]', p + 2);
    if (q < 0) {
      cursor = p + 1;
      continue;
    }
    const embed = p > 0 && text[p - 1] === '!' && (p - 1 === 0 || text[p - 2] !== '\\');
    const parts = splitWikiInner(text.slice(p + 2, q));
    if (parts !== null) links.push({ from: embed ? p - 1 : p, to: q + 2, embed, ...parts });
    cursor = q + 2;
  }
  return links;
}

// The link of a line that holds the offset `at` (ends included), or null.
export function wikiLinkAt(lineText: string, at: number): WikiLink | null {
  return wikiLinksIn(lineText).find((link) => at >= link.from && at <= link.to) ?? null;
}

// What the text before the cursor is typing: a note after "[[", a heading after
// "[[note#"; null outside an open link. `from` is where the typed part begins.
export type LinkTyping =
  | { kind: 'note'; query: string; from: number }
  | { kind: 'heading'; note: string; query: string; from: number };

export function linkTypingAt(beforeCursor: string): LinkTyping | null {
  const open = beforeCursor.lastIndexOf('[[');
  if (open < 0) return null;
  const typed = beforeCursor.slice(open + 2);
  if (/[\]\n|]/.test(typed)) return null;
  const hash = typed.indexOf('#');
  if (hash < 0) return { kind: 'note', query: typed, from: open + 2 };
  const note = trimSpace(typed.slice(0, hash));
  if (note === '') return null;
  return { kind: 'heading', note, query: typed.slice(hash + 1), from: open + 2 + hash + 1 };
}

// ASCII case folding only, as the program compares headings.
export function sameHeadingText(a: string, b: string): boolean {
  return a.replace(/[A-Z]/g, (c) => c.toLowerCase()) === b.replace(/[A-Z]/g, (c) => c.toLowerCase());
}

// Headings offered after "[[note#": those whose text holds the typed part, in order.
export function filterHeadings<T extends { text: string }>(headings: T[], query: string): T[] {
  const q = trimSpace(query).toLowerCase();
  return q === '' ? headings : headings.filter((h) => h.text.toLowerCase().includes(q));
}

// ---- outlines, as the program builds them, with the line of each item ----

export interface OutlineLine {
  kind: 'heading' | 'list';
  depth: number;
  text: string;
  line: number;
}

export function headingOf(line: string): { level: number; text: string } | null {
  const rest = trimStart(line);
  const marks = /^#+/.exec(rest)?.[0].length ?? 0;
  if (marks < 1 || marks > 6) return null;
  const text = trimSpace(rest.slice(marks));
  return text === '' ? null : { level: marks, text };
}

function listItemOf(line: string): string | null {
  const rest = trimStart(line);
  const task = /^- \[[ xX]\] /.exec(rest);
  if (task) return trimSpace(rest.slice(6));
  if (/^[-*+] /.test(rest)) return trimSpace(rest.slice(2));
  const numbered = /^\d+\. /.exec(rest);
  return numbered ? trimSpace(rest.slice(numbered[0].length)) : null;
}

export function splitLines(text: string): string[] {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  if (text.endsWith('\n')) lines.pop();
  return lines;
}

export function outlineLines(text: string): OutlineLine[] {
  const items: OutlineLine[] = [];
  let fenced = false;
  splitLines(text).forEach((line, index) => {
    if (trimStart(line).startsWith('```')) {
      fenced = !fenced;
      return;
    }
    if (fenced) return;
    const heading = headingOf(line);
    if (heading) {
      items.push({ kind: 'heading', depth: heading.level - 1, text: heading.text, line: index });
      return;
    }
    const item = listItemOf(line);
    if (item) {
      const indent = /^\s*/.exec(line)![0].length;
      items.push({ kind: 'list', depth: Math.min(4 + Math.floor(indent / 2), 8), text: item, line: index });
    }
  });
  return items;
}

// The line (from 0) of the `index`-th item of an outline the program answered, found in
// the editor's text: the item at the same place when it still says the same, else the
// first item of that kind and text; null when the text no longer holds it.
export function outlineItemLine(text: string, item: { kind: string; text: string }, index: number): number | null {
  const items = outlineLines(text);
  const same = (o: OutlineLine) => o.kind === item.kind && o.text === item.text;
  const at = items[index];
  if (at && same(at)) return at.line;
  return items.find(same)?.line ?? null;
}

// The line of the heading a link names: its path's last piece ("A/B" names B).
export function headingLine(text: string, heading: string): number | null {
  const pieces = heading.split('/').map((p) => trimSpace(trimSpace(p).replace(/^#+/, ''))).filter((p) => p !== '');
  const last = pieces[pieces.length - 1];
  if (last === undefined) return null;
  return outlineLines(text).find((o) => o.kind === 'heading' && sameHeadingText(o.text, last))?.line ?? null;
}

// ---- search matches ----

// Where `query` (trimmed, lower-cased on both sides) first occurs in `text`, in offsets of
// `text` as it is: a character whose lower case is longer never shifts the match.
export function findMatch(text: string, query: string): { from: number; to: number } | null {
  const needle = trimSpace(query).toLowerCase();
  if (needle === '') return null;
  let lower = '';
  const origin: number[] = [];
  let offset = 0;
  for (const ch of text) {
    const low = ch.toLowerCase();
    for (let i = 0; i < low.length; i++) origin.push(offset);
    lower += low;
    offset += ch.length;
  }
  origin.push(offset);
  const at = lower.indexOf(needle);
  if (at < 0) return null;
  const from = origin[at]!;
  const lastOrigin = origin[at + needle.length - 1]!;
  const to = lastOrigin + (text.codePointAt(lastOrigin)! > 0xffff ? 2 : 1);
  return { from, to };
}

// A snippet cut into plain and matched pieces, for showing the match highlighted.
export function highlightPieces(snippet: string, query: string): Array<{ text: string; match: boolean }> {
  const found = findMatch(snippet, query);
  if (found === null) return snippet === '' ? [] : [{ text: snippet, match: false }];
  const pieces = [
    { text: snippet.slice(0, found.from), match: false },
    { text: snippet.slice(found.from, found.to), match: true },
    { text: snippet.slice(found.to), match: false },
  ];
  return pieces.filter((p) => p.text !== '');
}
