import { type Bridge, errorText } from './bridge';
import { askText, confirmAction } from './dialogs';
import { notesOfMovedFolder, updateLinkIndex } from './link_upkeep';
import { renamedNoteNotice, unshownNameReason } from './note_names';
import type { NoteFile } from './note_save';
import type { NoteSession } from './note_session';
import type { Notices } from './notices';
import type { NoteRef } from './page_host';
import { type VaultState, loadTree } from './startup';
import type { DropZone, TreeView } from './tree_view';
import { type VaultOrder, moveFolderKeys, placeEntry, reconcileOrder, removeEntry, renameFolderInOrder, sameOrder } from './vault_order';
import { baseName, joinVault, noteTitle, parentOf, relativeToVault } from './vault_paths';
import type { TreeNode } from './vault_tree';

// What the vault controller reaches of the notes program around it.
export interface VaultHost {
  readonly bridge: Bridge;
  readonly notices: Notices;
  readonly tree: TreeView;
  readonly session: NoteSession;
  vault(): VaultState | null;
  // Shows the vault listed afresh, arranged by its order.
  showVault(vault: VaultState): void;
  openFirstNote(): Promise<void>;
  notes(): NoteRef[];
  // The open note now lives elsewhere: the settings remember it.
  noteOpened(): void;
}

// The vault's tree and its commands: creating, renaming, moving and deleting notes and
// categories, and the manual order they keep. A command that touches the open note runs in
// the note session's save queue, behind the note's own save.
export class VaultController {
  constructor(private readonly host: VaultHost) {}

  private get vault(): VaultState | null {
    return this.host.vault();
  }

  private get bridge(): Bridge {
    return this.host.bridge;
  }

  private get notices(): Notices {
    return this.host.notices;
  }

  private get tree(): TreeView {
    return this.host.tree;
  }

  private get session(): NoteSession {
    return this.host.session;
  }

  private get note(): NoteFile | null {
    return this.host.session.note;
  }

  // Lists the vault again and arranges it by `order`; the order file is written only when
  // the result differs from what it holds.
  // `keepOrderFile` shows the arrangement without writing it: after an assistant's
  // operation the file holds what the operation wrote, and a restore of the operation is
  // refused once anything else rewrote it.
  async refreshTree(order: VaultOrder = this.vault?.order ?? {}, { keepOrderFile = false } = {}): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    const fresh = await loadTree(this.bridge, vaultPath, { writeOrder: !keepOrderFile }).catch((error) => {
      this.notices.error(errorText(error));
      return null;
    });
    if (!fresh) return;
    const { order: arranged } = reconcileOrder(fresh.listing, order);
    if (!keepOrderFile && !sameOrder(arranged, fresh.order)) {
      try {
        await this.bridge.invoke('save_vault_order', { vaultPath, order: arranged });
      } catch (error) {
        this.notices.error(errorText(error));
      }
    }
    this.host.showVault({ vaultPath, listing: fresh.listing, order: arranged });
  }

  // Notes created, removed or moved other than by a save of the editor.
  linksChanged(relatives: readonly string[]): Promise<void> {
    if (!this.vault || relatives.length === 0) return Promise.resolve();
    return updateLinkIndex(this.bridge, this.vault.vaultPath, relatives, (text) => this.notices.error(text));
  }

  private folderForNew(): string {
    const selected = this.tree.selected();
    if (!selected) return this.note ? parentOf(this.note.relative) : '';
    return selected.kind === 'folder' ? selected.relative : parentOf(selected.relative);
  }

  async newNote(): Promise<void> {
    if (!this.vault) return;
    const folder = this.folderForNew();
    const name = await askText('新建笔记', folder ? `在“${folder}”中新建笔记，名称：` : '新笔记的名称：', '未命名');
    if (name === null) return;
    const file = /\.md$/i.test(name) ? name.replace(/\.md$/i, '.md') : `${name}.md`;
    const refused = unshownNameReason(file, 'note');
    if (refused !== null) {
      this.notices.error(refused);
      return;
    }
    try {
      const path = await this.createNote(folder ? `${folder}/${file}` : file);
      const made = relativeToVault(this.vault.vaultPath, path);
      const told = made === null ? null : renamedNoteNotice(name, made);
      if (told !== null) this.notices.info(told);
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  async createNote(relativePath: string): Promise<string> {
    if (!this.vault) throw '没有打开的笔记库';
    const path = await this.bridge.invoke('create_note', { vaultPath: this.vault.vaultPath, relativePath });
    const relative = relativeToVault(this.vault.vaultPath, path) ?? relativePath;
    await this.refreshTree(placeEntry(this.vault.order, parentOf(relative), baseName(relative), null));
    await this.session.open(path);
    return path;
  }

  async newCategory(): Promise<void> {
    if (!this.vault) return;
    const folder = this.folderForNew();
    const name = await askText('新建分类', folder ? `在“${folder}”中新建分类，名称：` : '新分类的名称：', '新分类');
    if (name === null) return;
    const refused = unshownNameReason(name, 'folder');
    if (refused !== null) {
      this.notices.error(refused);
      return;
    }
    const relative = folder ? `${folder}/${name}` : name;
    try {
      await this.bridge.invoke('create_folder', { vaultPath: this.vault.vaultPath, relativePath: relative });
      await this.refreshTree(placeEntry(this.vault.order, parentOf(relative), baseName(relative), null));
      this.tree.reveal(relative);
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  async rename(node: TreeNode | null): Promise<void> {
    if (!this.vault || !node) return;
    if (node.kind === 'folder') {
      await this.renameCategory(node);
      return;
    }
    const name = await askText('重命名笔记', '新的名称：', noteTitle(node.relative));
    if (name === null || `${name}.md` === node.name) return;
    const refused = unshownNameReason(/\.md$/i.test(name) ? name : `${name}.md`, 'note');
    if (refused !== null) {
      this.notices.error(refused);
      return;
    }
    const { vaultPath } = this.vault;
    const newName = /\.md$/i.test(name) ? name : `${name}.md`;
    const renamed = await this.relocate(
      node.relative,
      () => this.bridge.invoke('rename_note', { vaultPath, filePath: node.path, newName }),
      node.relative,
    );
    if (renamed === null || this.vault?.vaultPath !== vaultPath) return;
    await this.linksChanged([node.relative, renamed]);
    const parent = parentOf(node.relative);
    const order = { ...this.vault.order };
    if (parentOf(renamed) === parent) order[parent] = (order[parent] ?? []).map((n) => (n === node.name ? baseName(renamed) : n));
    await this.refreshTree(order);
  }

  private async renameCategory(node: TreeNode): Promise<void> {
    if (!this.vault) return;
    const name = await askText('重命名分类', '新的名称：', node.name);
    if (name === null || name.trim() === node.name) return;
    const refused = unshownNameReason(name, 'folder');
    if (refused !== null) {
      this.notices.error(refused);
      return;
    }
    const { vaultPath } = this.vault;
    const renamed = await this.relocate(
      node.relative,
      () => this.bridge.invoke('rename_folder', { vaultPath, folderRelative: node.relative, newName: name }),
      node.relative,
    );
    if (renamed === null || this.vault?.vaultPath !== vaultPath) return;
    await this.linksChanged(notesOfMovedFolder(this.host.notes().map((n) => n.relative), node.relative, renamed));
    await this.refreshTree(renameFolderInOrder(this.vault.order, node.relative, renamed));
    this.tree.reveal(renamed);
  }

  // Renames or moves the entry at `from` (a note or a category) by `command`, which answers
  // the entry's new absolute path, in the save queue behind the open note's own save: a
  // save asked meanwhile waits and then writes where the note now lives, never at the old
  // place. Answers the entry's new relative path, or null when it failed (the failure is
  // shown).
  private relocate(from: string, command: () => Promise<string>, fallback: string): Promise<string | null> {
    const { vaultPath } = this.vault!;
    const inside = () => this.note !== null && (this.note.relative === from || this.note.relative.startsWith(`${from}/`));
    return this.session.queue.run(async () => {
      try {
        if (inside()) await this.session.saveOpenNote({ quiet: true });
        const to = relativeToVault(vaultPath, await command()) ?? fallback;
        if (inside() && this.note) {
          const relative = to + this.note.relative.slice(from.length);
          this.session.retarget(joinVault(vaultPath, relative), relative);
          this.host.noteOpened();
        }
        return to;
      } catch (error) {
        this.notices.error(errorText(error));
        return null;
      }
    });
  }

  async remove(node: TreeNode | null): Promise<void> {
    if (!this.vault || !node) return;
    const isFolder = node.kind === 'folder';
    const agreed = await confirmAction(
      isFolder ? '删除分类' : '删除笔记',
      isFolder ? `将删除分类“${node.relative}”。分类中还有笔记时不能删除。` : `将把笔记“${node.relative}”移到废纸篓。`,
      '删除',
    );
    if (!agreed) return;
    // In the save queue: the open note's typed text is saved before the file goes (the
    // trash then holds it), and no save asked meanwhile writes the note back.
    const { vaultPath } = this.vault;
    const contains = (note: NoteFile | null) =>
      note !== null && (note.path === node.path || (isFolder && note.relative.startsWith(`${node.relative}/`)));
    const removed = await this.session.queue.run(async () => {
      try {
        if (contains(this.note)) await this.session.saveOpenNote({ quiet: true });
        if (isFolder) await this.bridge.invoke('delete_folder', { vaultPath, folderRelative: node.relative });
        else await this.bridge.invoke('delete_note', { vaultPath, filePath: node.path });
      } catch (error) {
        this.notices.error(errorText(error));
        return null;
      }
      const wasOpen = contains(this.note);
      if (wasOpen) this.session.show(null);
      return wasOpen;
    });
    if (removed === null || this.vault?.vaultPath !== vaultPath) return;
    if (!isFolder) await this.linksChanged([node.relative]);
    await this.refreshTree(removeEntry(this.vault.order, parentOf(node.relative), node.name));
    this.notices.info(isFolder ? `已删除分类“${node.name}”` : `已将“${noteTitle(node.relative)}”移到废纸篓`);
    if (removed) await this.host.openFirstNote();
  }

  async dropEntry(source: { relative: string; kind: TreeNode['kind'] }, target: TreeNode | null, zone: DropZone): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    const name = baseName(source.relative);
    const from = parentOf(source.relative);
    const into = target === null ? '' : zone === 'into' ? target.relative : parentOf(target.relative);
    if (source.kind === 'folder' && (into === source.relative || into.startsWith(`${source.relative}/`))) {
      this.notices.error('不能把分类移到它自己里面');
      return;
    }
    let order = this.vault.order;
    let moved = source.relative;
    if (into !== from) {
      const path = await this.relocate(
        source.relative,
        () =>
          source.kind === 'note'
            ? this.bridge.invoke('move_note', { vaultPath, filePath: joinVault(vaultPath, source.relative), targetFolderRelative: into })
            : this.bridge.invoke('move_folder', { vaultPath, folderRelative: source.relative, targetParentRelative: into }),
        into ? `${into}/${name}` : name,
      );
      if (path === null || this.vault?.vaultPath !== vaultPath) return;
      moved = path;
      await this.linksChanged(
        source.kind === 'note' ? [source.relative, moved] : notesOfMovedFolder(this.host.notes().map((n) => n.relative), source.relative, moved),
      );
      order = removeEntry(this.vault.order, from, name);
      if (source.kind === 'folder') order = moveFolderKeys(order, source.relative, moved);
    }
    const siblings = (order[into] ?? []).filter((n) => n !== baseName(moved));
    let before: string | null = null;
    if (target !== null && zone !== 'into') {
      const at = siblings.indexOf(target.name);
      before = zone === 'before' ? target.name : siblings[at + 1] ?? null;
    }
    await this.refreshTree(placeEntry(order, into, baseName(moved), before));
  }
}
