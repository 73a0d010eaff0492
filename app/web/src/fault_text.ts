// A failed command answers one text: a code or a Chinese context, ": ", then the cause.
// The program writes it in one place, from its fault's context, code and detail
// ("{context}: {code}: {detail}", an empty part left out with its ": "). The notice shows
// the head and the rest apart; only the first ": " splits, since causes carry their own.
export interface FaultText {
  // The part before the first ": " (a code such as VERSION_CONFLICT, or a context such as
  // "写入失败"), or null when the text has none.
  head: string | null;
  detail: string;
  // The head when it is a code (SCREAMING_SNAKE), else null.
  code: string | null;
}

const kSeparator = ': ';

export function splitFault(text: string): FaultText {
  const at = text.indexOf(kSeparator);
  if (at <= 0) return { head: null, detail: text, code: null };
  const head = text.slice(0, at);
  return { head, detail: text.slice(at + kSeparator.length), code: /^[A-Z][A-Z0-9_]*$/.test(head) ? head : null };
}

// A failure as the person reads it in a notice. A code is for other programs and for
// logs: the fixed text after it already says what happened and what to do, so the code is
// left out, also behind a context ("写入失败: APP_BUSY: …"). A code with nothing after it
// stays, since it is all there is to tell.
export function shownFault(text: string): { head: string | null; detail: string } {
  const { head, detail, code } = splitFault(text);
  if (code !== null) return detail.trim() === '' ? { head, detail } : shownFault(detail);
  const inner = splitFault(detail);
  if (head === null || inner.code === null || inner.detail.trim() === '') return { head, detail };
  return { head, detail: inner.detail };
}

export const kVersionConflict = 'VERSION_CONFLICT';
export const kSyncSourceFailed = '同步源文件失败';
// The cause of a sync refusal for an outside file this program did not link the note to:
// "{this}: {outside file}".
export const kUnconfirmedSyncTarget = '外部同步目标未经确认';
