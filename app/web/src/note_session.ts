import { type Bridge, errorText } from './bridge';
import { type Choice, choose } from './dialogs';
import type { NoteEditor } from './editor';
import { kSyncSourceFailed, kVersionConflict, splitFault } from './fault_text';
import { type NoteFile, SaveConflict, type SaveOutcome, readSnapshot, saveNote } from './note_save';
import type { Notices } from './notices';
import { SaveQueue } from './save_queue';
import { noteTitle, relativeToVault } from './vault_paths';
import { type Layout, type SaveState, kSaveStateText } from './view';

const kAutoSaveKey = 'quorvel.autoSaveSeconds';
const kDefaultAutoSaveSeconds = 60;

type ConflictChoice = 'disk' | 'mine' | 'cancel';

// Seconds between auto-saves of a dirty note: a page preference, 60 unless set.
function autoSaveSeconds(): number {
  const value = Number(localStorage.getItem(kAutoSaveKey));
  return Number.isFinite(value) && value >= 1 ? value : kDefaultAutoSaveSeconds;
}

// What the note session reaches of the notes program around it.
export interface SessionHost {
  readonly bridge: Bridge;
  readonly layout: Layout;
  readonly notices: Notices;
  readonly editor: NoteEditor;
  vaultPath(): string | null;
  // The editor shows another note (or none, with null).
  noteShown(relative: string | null): void;
  noteSaved(): void;
  // The open note was opened or now lives elsewhere: the settings remember it.
  noteOpened(): void;
  saveStateShown(): void;
}

interface SaveOptions {
  // For callers that show the failure themselves.
  quiet?: boolean;
  // The assistant's save, under its grant's generation.
  agentGeneration?: string;
}

// The note the editor shows: opening it, its unsaved state, its saves and their conflicts
// with the disk. Every save runs in the one save queue.
export class NoteSession {
  note: NoteFile | null = null;
  readonly queue = new SaveQueue();
  // Counts the user's edits; a save remembers the count it wrote.
  private edits = 0;
  private savedEdits = 0;
  private dirtySince = 0;
  private saving = false;

  constructor(private readonly host: SessionHost) {}

  get dirty(): boolean {
    return this.note !== null && this.edits !== this.savedEdits;
  }

  edited(): void {
    if (!this.dirty) this.dirtySince = Date.now();
    this.edits++;
    // Undone back to what the disk holds: nothing is left to save.
    const saved = this.note?.savedText;
    const { editor } = this.host;
    if (saved !== undefined && editor.view.state.doc.length <= saved.length && editor.text() === saved) this.savedEdits = this.edits;
    if (!this.dirty) {
      this.showSaveState(this.saving ? 'saving' : 'saved');
      return;
    }
    this.showSaveState(this.saving ? 'saving' : 'unsaved');
  }

  show(note: NoteFile | null): void {
    const { layout } = this.host;
    this.note = note;
    this.edits = 0;
    this.savedEdits = 0;
    layout.editor.hidden = note === null;
    layout.emptyNote.hidden = note !== null;
    layout.noteTitle.textContent = note ? noteTitle(note.relative) : '';
    // Where the note lives, for notes of the same name in different categories.
    layout.noteTitle.title = note?.relative ?? '';
    layout.renameEntry.disabled = false;
    this.showSaveState(note ? 'saved' : 'none');
    const title = note ? `${noteTitle(note.relative)} · Quorvel` : 'Quorvel · Quorvel';
    document.title = title;
    this.host.bridge.invoke('plugin:window|set_title', { label: 'main', title }).catch(() => {});
    this.host.noteShown(note?.relative ?? null);
  }

  // The open note now lives at `path`. The same record is changed, so a save that holds it
  // still knows it for the open note.
  retarget(path: string, relative: string): void {
    if (!this.note) return;
    this.note.path = path;
    this.note.relative = relative;
    const title = `${noteTitle(relative)} · Quorvel`;
    this.host.layout.noteTitle.textContent = noteTitle(relative);
    this.host.layout.noteTitle.title = relative;
    document.title = title;
    this.host.bridge.invoke('plugin:window|set_title', { label: 'main', title }).catch(() => {});
  }

  async open(path: string): Promise<void> {
    const vaultPath = this.host.vaultPath();
    if (vaultPath === null) return;
    const { editor, notices } = this.host;
    if (this.note?.path === path) {
      editor.focus();
      return;
    }
    // Leaving a note saves it; a note that cannot be saved stays open.
    if (!(await this.saveNow().then(() => true, () => false))) return;
    const relative = relativeToVault(vaultPath, path);
    if (relative === null) {
      notices.error(`笔记不在当前笔记库内: ${path}`);
      return;
    }
    performance.mark('qvl:open-note');
    let snapshot;
    try {
      snapshot = await readSnapshot(this.host.bridge, vaultPath, path);
    } catch (error) {
      notices.error(`读取笔记失败: ${errorText(error)}`);
      return;
    }
    editor.load(snapshot.content, path);
    this.show({ path, relative, savedText: snapshot.content, revision: snapshot.revision, byteOrderMark: snapshot.byteOrderMark });
    this.host.noteOpened();
    editor.focus();
    performance.measure('qvl:open-note', 'qvl:open-note');
  }

  // Saves the open note when it has changes. Rejects when it could not be saved (the
  // failure is shown unless `quiet`, for callers that show it themselves).
  saveNow({ quiet = false } = {}): Promise<void> {
    return this.queue.run(() => this.saveOpenNote({ quiet })).then(() => undefined);
  }

  // The assistant's save of the open note: in the one save queue, so it never runs beside
  // the page's own save of the same note. Answers the revision written.
  saveForAgent(generation: string): Promise<string | null> {
    return this.queue.run(async () => {
      if (!this.note || this.host.vaultPath() === null) throw `APP_UNAVAILABLE: 编辑器中没有打开的笔记`;
      return this.saveOpenNote({ quiet: true, agentGeneration: generation });
    });
  }

  // The one save of the open note, for the page's saves and the assistant's; only ever run
  // as a job of the save queue, alone or as the first step of a job that then deletes,
  // renames or moves the note. The page saves only a changed note and lets the person
  // settle a conflict with the disk; the assistant's save writes what the editor shows, is
  // refused on a conflict, which the person was not asked about, and offers no outside file
  // the person has not confirmed. Both take the revision their own write answered, never a
  // later read's, which could hide a change made meanwhile.
  async saveOpenNote({ quiet = false, agentGeneration }: SaveOptions = {}): Promise<string | null> {
    const note = this.note;
    const vaultPath = this.host.vaultPath();
    const forAgent = agentGeneration !== undefined;
    if (!note || vaultPath === null || (!this.dirty && !forAgent)) return note?.revision ?? null;
    const text = this.host.editor.text();
    const edits = this.edits;
    this.saving = true;
    this.showSaveState('saving');
    try {
      let outcome: SaveOutcome;
      try {
        outcome = await saveNote(this.host.bridge, vaultPath, note, text, forAgent ? { agentGeneration } : {});
      } catch (error) {
        if (!(error instanceof SaveConflict) || forAgent) throw error;
        const disk = error.disk;
        const choice = await this.askConflict(note, disk !== null);
        if (choice === 'cancel') throw `${kVersionConflict}: 已取消保存，笔记在磁盘上的版本与编辑器中的不同`;
        if (choice === 'disk' && disk !== null) {
          if (this.note === note) {
            this.host.editor.load(disk.content, note.path);
            this.show({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
          }
          return disk.revision;
        }
        outcome = await saveNote(this.host.bridge, vaultPath, note, text, { overwrite: true });
      }
      if (this.note === note) {
        note.savedText = text;
        note.revision = outcome.revision;
        this.savedEdits = edits;
      }
      if (outcome.warning !== null) this.host.notices.error(outcome.warning);
      this.host.noteSaved();
      // The note is written, but the assistant hears that its outside file was not: it
      // asked for the save and must not take it as whole.
      if (forAgent && outcome.warning !== null && splitFault(outcome.warning).head === kSyncSourceFailed) throw outcome.warning;
      return outcome.revision;
    } catch (error) {
      const failure = errorText(error);
      this.dirtySince = Date.now();
      if (!quiet) this.host.notices.error(failure);
      throw failure;
    } finally {
      this.saving = false;
      if (this.note === note) this.showSaveState(this.dirty ? 'unsaved' : 'saved');
    }
  }

  autoSaveTick(): void {
    if (!this.dirty || this.saving) return;
    if (Date.now() - this.dirtySince < autoSaveSeconds() * 1000) return;
    this.saveNow().catch(() => {});
  }

  private showSaveState(state: SaveState): void {
    this.host.layout.saveState.textContent = kSaveStateText[state];
    this.host.layout.saveState.dataset['state'] = state;
    this.host.saveStateShown();
  }

  private askConflict(note: NoteFile, onDisk: boolean): Promise<ConflictChoice> {
    const title = noteTitle(note.relative);
    const choices: Choice<ConflictChoice>[] = [{ label: '取消', value: 'cancel' }];
    if (onDisk) choices.push({ label: '载入磁盘上的版本', value: 'disk' });
    choices.push({ label: onDisk ? '保留我的并覆盖' : '重新保存我的版本', value: 'mine', primary: true });
    return choose<ConflictChoice>(
      onDisk ? '笔记已在别处被修改' : '笔记已不在磁盘上',
      onDisk
        ? `“${title}”在磁盘上的内容与打开时不同。要保留哪一份？`
        : `“${title}”已被移走或删除。要按编辑器中的内容重新保存吗？`,
      choices,
      'cancel',
      'conflict-dialog',
    );
  }
}
