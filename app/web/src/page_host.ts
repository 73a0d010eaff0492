import type { Bridge } from './bridge';
import type { NoteEditor } from './editor';
import type { Notices } from './notices';
import type { Layout } from './view';

// A note of the vault by its absolute path and its path inside the vault.
export interface NoteRef {
  path: string;
  relative: string;
}

// What happened, for features that follow the notes program:
// "vault-opened" a vault is shown (at start-up or after choosing another);
// "note-opened" the editor shows another note, or none;
// "note-saved" the open note was written to disk;
// "files-changed" files of the vault changed outside the editor (an assistant's tool, an import).
export type PageEvent = 'vault-opened' | 'note-opened' | 'note-saved' | 'files-changed';

// The notes program as the page's features see it: they add their controls, panels and
// editor extensions through it instead of reaching into the program's own state.
export interface PageHost {
  readonly bridge: Bridge;
  readonly notices: Notices;
  readonly layout: Layout;
  readonly editor: NoteEditor;
  readonly version: string;
  // The open vault's canonical path; null before one is open.
  vaultPath(): string | null;
  // The note the editor shows; null when none is.
  currentNote(): NoteRef | null;
  // Every note of the vault, in the tree's order.
  notes(): NoteRef[];
  // Opens a note by its absolute path; the open note is saved first and stays open when
  // that fails.
  openNote(path: string): Promise<void>;
  // Saves the open note when it has changes; rejects with the shown failure otherwise.
  saveNow(): Promise<void>;
  // Creates a note at a vault-relative path ending in ".md" (the next free name when it is
  // taken), shows it in the tree and opens it; answers its absolute path.
  createNote(relativePath: string): Promise<string>;
  // Lists the vault again (after a feature created or changed files).
  refreshTree(): Promise<void>;
  on(event: PageEvent, handler: () => void): void;
  // A button in the open note's bar, before the source-mode toggle.
  addNoteAction(button: HTMLButtonElement): void;
}
