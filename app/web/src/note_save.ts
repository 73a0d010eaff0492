import { type Bridge, errorText } from './bridge';
import type { CommandArgs } from './commands';
import { choose } from './dialogs';
import { kSyncSourceFailed, kUnconfirmedSyncTarget, kVersionConflict, splitFault } from './fault_text';

// The note the editor shows, as last read from or written to the disk.
export interface NoteFile {
  path: string;
  relative: string;
  savedText: string;
  revision: string | null;
  // The file starts with a byte-order mark, which the editor does not show: every save
  // writes it again.
  byteOrderMark: boolean;
}

export interface FileSnapshot {
  content: string;
  revision: string | null;
}

export interface NoteSnapshot extends FileSnapshot {
  byteOrderMark: boolean;
}

const kByteOrderMark = '\ufeff';

export function isFileSnapshot(value: unknown): value is FileSnapshot {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v['content'] === 'string' && (v['revision'] === null || typeof v['revision'] === 'string');
}

// The note changed on disk since the editor read it, or went: the user chooses what wins.
export class SaveConflict extends Error {
  // What the disk holds now; null when the note is no longer there to read. `refusal` is
  // the program's own text of it.
  constructor(
    readonly disk: NoteSnapshot | null,
    refusal = `${kVersionConflict}: 笔记已在磁盘上被修改`,
  ) {
    super(refusal);
  }
}

export interface SaveOutcome {
  revision: string | null;
  // Something after the write went wrong; the note itself is saved.
  warning: string | null;
}

// The snapshot's text comes without the file's byte-order mark; its revision hashes the
// bytes as stored, so the bytes hash to it with the mark in front only when the file has one.
async function hasByteOrderMark(snapshot: FileSnapshot): Promise<boolean> {
  const hash = snapshot.revision?.split(':')[1];
  if (hash === undefined || !globalThis.crypto?.subtle) return false;
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(kByteOrderMark + snapshot.content));
  const hex = [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join('');
  return hex === hash;
}

export async function readSnapshot(bridge: Bridge, vaultPath: string, path: string): Promise<NoteSnapshot> {
  const snapshot = await bridge.invoke('read_file_snapshot', { path, vaultPath });
  if (!isFileSnapshot(snapshot)) throw '读取笔记失败: 回答的格式无效';
  return { ...snapshot, byteOrderMark: await hasByteOrderMark(snapshot) };
}

// The bytes a save of `text` writes for `note`: its byte-order mark kept.
export function fileText(note: NoteFile, text: string): string {
  return note.byteOrderMark ? kByteOrderMark + text : text;
}

// One save of `text` over `note`. The save carries the revision the editor last saw, and
// the program refuses it with VERSION_CONFLICT when the note's bytes on disk are no longer
// those; `overwrite` is the user's choice to replace such a note. `agentGeneration` makes
// it the assistant's save: the program records it as the assistant's operation, and
// nobody is there to be asked, so a conflict is always refused and an outside file the
// person has not confirmed stays unwritten. Rejects with a SaveConflict or the failure text.
export async function saveNote(
  bridge: Bridge,
  vaultPath: string,
  note: NoteFile,
  text: string,
  { overwrite = false, agentGeneration }: { overwrite?: boolean; agentGeneration?: string } = {},
): Promise<SaveOutcome> {
  const args: CommandArgs<'write_file'> = { path: note.path, content: fileText(note, text), vaultPath };
  if (agentGeneration !== undefined) args.agentGeneration = agentGeneration;
  if (!overwrite && note.revision !== null) args.expectedRevision = note.revision;
  let revision: string | null;
  let warning: string | null = null;
  try {
    revision = await bridge.invoke('write_file', args);
  } catch (error) {
    const failure = errorText(error);
    const { head, code } = splitFault(failure);
    if (code === kVersionConflict) {
      const disk = await readSnapshot(bridge, vaultPath, note.path).catch(() => null);
      // Someone wrote just this text meanwhile: nothing to choose between.
      if (disk !== null && disk.content === text && agentGeneration === undefined) return { revision: disk.revision, warning: null };
      throw new SaveConflict(disk, failure);
    }
    if (head !== kSyncSourceFailed) throw failure;
    // The note is written; only its outside source missed the text.
    revision = (await readSnapshot(bridge, vaultPath, note.path).catch(() => null))?.revision ?? null;
    const target = unconfirmedTarget(failure);
    warning = target === null || agentGeneration !== undefined ? failure : await offerSyncTarget(bridge, vaultPath, note, text, target, revision);
  }
  try {
    await bridge.invoke('update_link_index_for_file', { vaultPath, relativePath: note.relative });
  } catch (error) {
    warning ??= `更新链接索引失败: ${errorText(error)}`;
  }
  return { revision, warning };
}

// The outside file of a sync refusal for a link this program did not make, else null.
function unconfirmedTarget(failure: string): string | null {
  const cause = splitFault(splitFault(failure).detail);
  return cause.head === kUnconfirmedSyncTarget ? cause.detail : null;
}

// Outside files the person declined in this run, by vault and note: later saves of the
// note do not ask again.
const declinedTargets = new Set<string>();

// A vault that arrived with its own sync record (shared, synced, restored) names an
// outside file for the note: it receives the text only when the person says so here.
// Answers the save's warning: null when written or declined.
async function offerSyncTarget(
  bridge: Bridge,
  vaultPath: string,
  note: NoteFile,
  text: string,
  target: string,
  revision: string | null,
): Promise<string | null> {
  const key = JSON.stringify([vaultPath, note.relative, target]);
  if (declinedTargets.has(key)) return null;
  const allowed = await choose(
    '写入笔记库外的文件？',
    `笔记库的同步记录要把「${note.relative}」的内容写入笔记库外的文件 ${target}。这个链接不是本程序在这台电脑上建立的，可能来自别人共享或同步来的笔记库。只有确认这个文件确实应该随此笔记更新时才允许写入。`,
    [
      { label: '不写入', value: false, primary: true },
      { label: '允许写入', value: true, danger: true },
    ],
    false,
    'sync-target-dialog',
  );
  if (!allowed) {
    declinedTargets.add(key);
    return null;
  }
  const args: CommandArgs<'write_file'> = { path: note.path, content: text, vaultPath, allowedSyncTarget: target };
  if (revision !== null) args.expectedRevision = revision;
  try {
    await bridge.invoke('write_file', args);
    return null;
  } catch (error) {
    return errorText(error);
  }
}
