import { type Bridge, errorText } from './bridge';
import type { NoteEditor } from './editor';
import { saveNote } from './note_save';
import type { NoteSession } from './note_session';
import type { Notices } from './notices';
import type { PageEvent } from './page_host';
import type { VaultState } from './startup';
import { isPlainTextName, noteFromText } from './text_import';
import type { VaultController } from './vault_controller';
import { placeEntry } from './vault_order';
import { baseName, isMarkdownName, joinVault, noteTitle, parentOf, relativeToVault } from './vault_paths';

const kImageName = /\.(png|jpe?g|gif|webp|svg|bmp)$/i;

// A reference to a file of the vault as a note writes it, spaces and all.
function markdownTarget(reference: string): string {
  return reference.split('/').map((part) => encodeURIComponent(part).replace(/%2F/gi, '/')).join('/');
}

// What an import's tie to its outside files means, said at every import.
function linkedImportText(sources: string[]): string {
  const named = sources.length === 1 ? `原文件 ${sources[0]}` : `${sources.length} 个原文件`;
  return (
    `笔记与${named}保持关联：以后每次保存笔记，都会把内容写回原文件。` +
    '要取消关联，请在笔记库根目录的 .quorvel-external-sync.json 中删去这篇笔记的条目；删除笔记也会取消关联，原文件保留。'
  );
}

// What file drops and pastes reach of the notes program around them.
export interface DropsHost {
  readonly bridge: Bridge;
  readonly notices: Notices;
  readonly editor: NoteEditor;
  readonly session: NoteSession;
  readonly vaults: VaultController;
  vault(): VaultState | null;
  emit(event: PageEvent): void;
}

// Files from outside: dropped on the window, handed over by a second launch, pasted as
// images: notes are imported, text files become notes, images go into the open note.
export class FileDrops {
  constructor(private readonly host: DropsHost) {}

  private get vault(): VaultState | null {
    return this.host.vault();
  }

  private get session(): NoteSession {
    return this.host.session;
  }

  private get vaults(): VaultController {
    return this.host.vaults;
  }

  async importFiles(paths: string[]): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    let last: string | null = null;
    const importedNotes: string[] = [];
    const linked: string[] = [];
    for (const sourcePath of paths) {
      try {
        last = await this.host.bridge.invoke('import_external_markdown', { vaultPath, sourcePath });
        importedNotes.push(relativeToVault(vaultPath, last) ?? last);
        // A file of the vault itself is opened as it is; any other stays tied to the note.
        if (relativeToVault(vaultPath, sourcePath) === null) linked.push(sourcePath);
      } catch (error) {
        this.host.notices.error(`导入失败: ${errorText(error)}`);
      }
    }
    if (last === null) return;
    await this.vaults.linksChanged(importedNotes);
    await this.vaults.refreshTree();
    this.host.emit('files-changed');
    await this.session.open(last);
    const imported = paths.length === 1 ? `已导入“${baseName(last)}”` : `已导入 ${paths.length} 个文件`;
    this.host.notices.info(linked.length === 0 ? imported : `${imported}。${linkedImportText(linked)}`);
  }

  async filesDropped(payload: unknown): Promise<void> {
    if (typeof payload !== 'object' || payload === null) return;
    const { paths, position } = payload as { paths?: unknown; position?: { x?: unknown; y?: unknown } };
    if (!Array.isArray(paths)) return;
    const files = paths.filter((p): p is string => typeof p === 'string');
    const notes = files.filter((p) => isMarkdownName(p));
    const images = files.filter((p) => kImageName.test(p));
    const texts = files.filter((p) => isPlainTextName(p));
    if (images.length > 0 && typeof position?.x === 'number' && typeof position.y === 'number') {
      this.host.editor.placeCursorAt(position.x, position.y);
    }
    for (const image of images) await this.insertImage(image);
    if (notes.length > 0) await this.importFiles(notes);
    for (const text of texts) await this.importTextFile(text);
    if (files.length > notes.length + images.length + texts.length) this.host.notices.info('只能导入 Markdown 文件、文本文件和图片');
  }

  // A plain-text file becomes a new note of the vault's root, tidied into Markdown when
  // the AI assistant is set up.
  private async importTextFile(sourcePath: string): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    const title = baseName(sourcePath).replace(/\.txt$/i, '');
    try {
      const text = await this.host.bridge.invoke('read_file', { path: sourcePath });
      const note = await noteFromText(this.host.bridge, text, title, (busy) => this.host.notices.info(busy));
      const path = await this.host.bridge.invoke('create_note', { vaultPath, relativePath: `${title}.md` });
      const relative = relativeToVault(vaultPath, path) ?? `${title}.md`;
      // Written as any note is saved; the note was made empty just now.
      const made = { path, relative, savedText: '', revision: null, byteOrderMark: false };
      const { warning } = await saveNote(this.host.bridge, vaultPath, made, note.markdown);
      if (warning !== null) this.host.notices.error(warning);
      if (this.vault?.vaultPath !== vaultPath) return;
      await this.vaults.refreshTree(placeEntry(this.vault.order, parentOf(relative), baseName(relative), null));
      this.host.emit('files-changed');
      await this.session.open(path);
      this.host.notices.info(`已导入“${baseName(sourcePath)}”为笔记“${noteTitle(relative)}”：${note.told}`);
    } catch (error) {
      this.host.notices.error(`导入失败: ${errorText(error)}`);
    }
  }

  private async insertImage(sourcePath: string): Promise<void> {
    if (!this.vault || !this.session.note) {
      this.host.notices.error('请先打开一篇笔记，再插入图片');
      return;
    }
    try {
      const reference = await this.host.bridge.invoke('copy_image_to_vault', {
        vaultPath: this.vault.vaultPath,
        sourcePath,
        noteRelative: this.session.note.relative,
      });
      this.host.editor.insertAtCursor(`![](${markdownTarget(reference)})`);
    } catch (error) {
      this.host.notices.error(errorText(error));
    }
  }

  // Pasted image bytes have no file: they go to one scratch file in the vault's hidden
  // folder first, from which the image is copied as a dropped one is.
  async pasteImages(files: File[]): Promise<void> {
    for (const file of files) await this.pasteImageBytes(file.type, new Uint8Array(await file.arrayBuffer()));
  }

  // An image viewer's copy reaches the page only through the program.
  async pasteSystemImage(): Promise<void> {
    if (!this.vault || !this.session.note) return;
    try {
      const image = await this.host.bridge.invoke('plugin:clipboard|read_image');
      if (image === null) return;
      await this.pasteImageBytes(image.type, Uint8Array.from(atob(image.base64), (c) => c.charCodeAt(0)));
    } catch (error) {
      this.host.notices.error(errorText(error));
    }
  }

  private async pasteImageBytes(mime: string, bytes: Uint8Array): Promise<void> {
    if (!this.vault || !this.session.note) return;
    const type = mime.replace(/^image\//, '').replace('jpeg', 'jpg').replace('svg+xml', 'svg');
    const scratch = joinVault(this.vault.vaultPath, `.quorvel-paste/粘贴的图片.${type}`);
    try {
      await this.host.bridge.invoke('write_binary_file', { path: scratch, data: bytes });
    } catch (error) {
      this.host.notices.error(errorText(error));
      return;
    }
    await this.insertImage(scratch);
  }
}
