// Folding an outside change of a note into the editor while the user has unsaved edits.

// One replacement: the text from `from` to `to` becomes `insert`.
export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

// The one span in which `after` differs from `before`, as a change of `before`: the
// common start and end are trimmed (the end never past the start).
export function changedSpan(before: string, after: string): TextChange | null {
  if (before === after) return null;
  let start = 0;
  const limit = Math.min(before.length, after.length);
  while (start < limit && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (end < limit - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
  // Never split a surrogate pair: widen to the whole character.
  if (start > 0 && isLowSurrogate(before.charCodeAt(start))) start--;
  if (end > 0 && isHighSurrogate(before.charCodeAt(before.length - end - 1))) end--;
  return { from: start, to: before.length - end, insert: after.slice(start, after.length - end) };
}

const isHighSurrogate = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code: number) => code >= 0xdc00 && code <= 0xdfff;

// The outside change (`base` → `theirs`) as a change of the user's text `mine` (edited
// from `base`), or null when the two touch the same place and only the user can say which
// wins. Each side is taken as one span from its first to its last difference, so two
// edits far apart on one side with the other's change between them count as touching:
// the answer errs towards asking, never towards losing what the user typed.
export function rebaseOutsideChange(base: string, mine: string, theirs: string): TextChange | null {
  const outside = changedSpan(base, theirs);
  if (outside === null) return { from: 0, to: 0, insert: '' };
  const own = changedSpan(base, mine);
  if (own === null) return { from: 0, to: mine.length, insert: theirs };
  // Strictly apart: an insertion at the very place of the other change is ambiguous.
  if (outside.to < own.from) return outside;
  if (own.to < outside.from) {
    const shift = mine.length - base.length;
    return { from: outside.from + shift, to: outside.to + shift, insert: outside.insert };
  }
  return null;
}

export function applyChange(text: string, change: TextChange): string {
  return text.slice(0, change.from) + change.insert + text.slice(change.to);
}
