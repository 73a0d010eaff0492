import { type EditorSnapshot, installAgentRelay, movedNotePath, reportAgentChannelFailure } from './agent_relay';
import type { AppConfig } from './app_config';
import { type Bridge, errorText } from './bridge';
import { type Choice, askText, choose, confirmAction } from './dialogs';
import { DraftKeeper } from './draft_keeper';
import { kVersionConflict } from './fault_text';
import { type NoteEditor, mountEditor } from './editor';
import { type Lifecycle, installLifecycle } from './lifecycle';
import { notesOfMovedFolder, notesTouchedBy, updateLinkIndex } from './link_upkeep';
import { renamedNoteNotice, unshownNameReason } from './note_names';
import { type NoteFile, SaveConflict, fileText, readSnapshot, saveNote } from './note_save';
import { type Notices, mountNotices } from './notices';
import { OpenedFilesInbox } from './opened_files';
import { SaveQueue } from './save_queue';
import { rebaseOutsideChange } from './text_merge';
import { isPlainTextName, noteFromText } from './text_import';
import { installFeatures } from './features';
import { exportForAgent } from './note_export';
import type { NoteRef, PageEvent, PageHost } from './page_host';
import { openSettings } from './settings_dialog';
import { featureShortcutFor, shortcutFor } from './shortcuts';
import { type VaultState, loadTree, openVault, rebuildLinkIndex, runStartup, saveSettings } from './startup';
import { openSwitcher } from './switcher';
import { type DropZone, type TreeView, mountTree } from './tree_view';
import { type VaultOrder, moveFolderKeys, placeEntry, reconcileOrder, removeEntry, renameFolderInOrder, sameOrder } from './vault_order';
import { baseName, isMarkdownName, joinVault, noteTitle, parentOf, relativeToVault } from './vault_paths';
import { type TreeNode, allNotes, buildTree } from './vault_tree';
import { type Layout, type SaveState, kSaveStateText, mountLayout } from './view';
import { openSearchPanel } from '@codemirror/search';

const kVersion = '1.4.3';
const kAutoSaveKey = 'quorvel.autoSaveSeconds';
const kDefaultAutoSaveSeconds = 60;
const kRecentLimit = 20;
const kImageName = /\.(png|jpe?g|gif|webp|svg|bmp)$/i;
// A start-up slower than this is shown as it goes rather than whole.
const kRevealFallbackMs = 3000;

type ConflictChoice = 'disk' | 'mine' | 'cancel';

// Seconds between auto-saves of a dirty note: a page preference, 60 unless set.
function autoSaveSeconds(): number {
  const value = Number(localStorage.getItem(kAutoSaveKey));
  return Number.isFinite(value) && value >= 1 ? value : kDefaultAutoSaveSeconds;
}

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

export class NotesApp implements PageHost {
  readonly layout: Layout;
  readonly notices: Notices;
  readonly editor: NoteEditor;
  readonly version = kVersion;
  private readonly handlers = new Map<PageEvent, Array<() => void>>();
  private readonly tree: TreeView;
  private readonly queue = new SaveQueue();
  private readonly inbox: OpenedFilesInbox;
  private config: AppConfig = { vault_path: null, last_opened_file: null, recent_files: [] };
  private vault: VaultState | null = null;
  private root: TreeNode | null = null;
  private note: NoteFile | null = null;
  // Counts the user's edits; a save remembers the count it wrote.
  private edits = 0;
  private savedEdits = 0;
  private dirtySince = 0;
  private saving = false;
  private revealed = false;
  private readonly drafts: DraftKeeper;
  // Settles once the start-up has taken back what an earlier page left unsaved: a quit
  // asked meanwhile (kept for this page while it loaded) saves that text too.
  private draftsTaken!: () => void;
  private readonly draftsSettled = new Promise<void>((resolve) => (this.draftsTaken = resolve));
  private lifecycle: Lifecycle | null = null;
  private startFailure: (() => void) | null = null;
  private readonly revealFallback: ReturnType<typeof setTimeout>;

  constructor(root: HTMLElement, readonly bridge: Bridge) {
    document.documentElement.style.visibility = 'hidden';
    this.revealFallback = setTimeout(() => void this.reveal(), kRevealFallbackMs);
    this.layout = mountLayout(root);
    this.notices = mountNotices(document.body);
    this.inbox = new OpenedFilesInbox(bridge, (text) => this.notices.error(text));
    this.drafts = new DraftKeeper(bridge, () => (this.dirty && this.note ? { path: this.note.path, text: this.editor.text() } : null));
    this.editor = mountEditor(this.layout.editor, {
      changed: () => this.edited(),
      pastedImages: (files) => void this.pasteImages(files),
      pastedNothing: () => void this.pasteSystemImage(),
    });
    this.tree = mountTree(this.layout.tree, {
      open: (node) => void this.openNote(node.path),
      rename: (node) => void this.rename(node),
      remove: (node) => void this.remove(node),
      drop: (source, target, zone) => void this.dropEntry(source, target, zone),
    });
    this.wireControls();
    this.showNote(null);
  }

  // ---- what the page's features see ----

  vaultPath(): string | null {
    return this.vault?.vaultPath ?? null;
  }

  currentNote(): NoteRef | null {
    return this.note ? { path: this.note.path, relative: this.note.relative } : null;
  }

  notes(): NoteRef[] {
    return this.root ? allNotes(this.root).map((n) => ({ path: n.path, relative: n.relative })) : [];
  }

  on(event: PageEvent, handler: () => void): void {
    const list = this.handlers.get(event) ?? [];
    list.push(handler);
    this.handlers.set(event, list);
  }

  addNoteAction(button: HTMLButtonElement): void {
    this.layout.sourceToggle.before(button);
  }

  // A feature's failure stays its own: the notes program goes on.
  private emit(event: PageEvent): void {
    for (const handler of this.handlers.get(event) ?? []) {
      try {
        handler();
      } catch (error) {
        this.notices.error(errorText(error));
      }
    }
  }

  private get dirty(): boolean {
    return this.note !== null && this.edits !== this.savedEdits;
  }

  async start(settings?: Promise<AppConfig>): Promise<void> {
    // Listening first: events the program kept while the page loaded arrive now.
    this.lifecycle = installLifecycle(this.bridge, {
      saveAll: () => this.draftsSettled.then(() => this.saveNow({ quiet: true })),
      takeOpenedFiles: () => void this.inbox.drain(),
      report: (text, context) => this.notices.error(text, context),
    });
    this.bridge.listen<unknown>('app://file-drop', (payload) => void this.filesDropped(payload));
    installAgentRelay(
      this.bridge,
      {
        snapshot: () => this.agentSnapshot(),
        saveForAgent: (generation) => this.saveForAgent(generation),
        toolFinished: (name, result) => this.agentChangedFiles(name, result),
        busy: (running) => this.showAgentBusy(running),
        exportNote: (request) => exportForAgent(this.bridge, this.vault?.vaultPath ?? '', request),
      },
      (text) => this.notices.error(text),
    );
    reportAgentChannelFailure(this.bridge, (text) => this.notices.error(text));
    installFeatures(this);
    performance.mark('qvl:startup');
    const state = await runStartup(this.bridge, this.inbox, settings);
    if (state.config) this.config = state.config;
    if (state.error !== null || state.vault === null) {
      this.draftsTaken();
      this.layout.vaultName.textContent = '启动失败';
      this.setStatus(state.error ?? '启动失败', true);
      this.startFailure = this.notices.error(state.error ?? '启动失败');
      await this.reveal();
      document.documentElement.dataset['ready'] = 'true';
      return;
    }
    this.showVault(state.vault);
    // From the first command to the tree drawn, for the benchmarks.
    performance.measure('qvl:tree', 'qvl:startup');
    await this.openFirstNote();
    await this.restoreDraft().finally(() => this.draftsTaken());
    await this.reveal();
    // A hidden page takes no focus: the note's focus is given once the page shows.
    if (this.note) this.editor.focus();
    document.documentElement.dataset['ready'] = 'true';
    rebuildLinkIndex(this.bridge, state.vault.vaultPath, (text) => this.notices.error(text));
    this.editor.loadHtmlLanguage().catch((error) => this.notices.error(errorText(error)));
    this.inbox.ready((paths) => void this.importFiles(paths));
    setInterval(() => this.autoSaveTick(), 1000);
  }

  // The page is shown once it is whole: the vault with its first note, or the start-up
  // failure. Every partial state drawn on the way is a redraw of the whole window, which
  // puts the first note later. The program keeps the window off the screen until the page
  // asks for it.
  private async reveal(): Promise<void> {
    if (this.revealed) return;
    this.revealed = true;
    clearTimeout(this.revealFallback);
    const page = document.documentElement;
    page.style.visibility = '';
    // When the page was whole, and when it was first drawn, for the cold-start benchmark.
    page.dataset['shownAt'] = String(Date.now());
    requestAnimationFrame(() => setTimeout(() => (page.dataset['drawnAt'] = String(Date.now()))));
    const window = { label: 'main' };
    await Promise.all([this.bridge.invoke('plugin:window|show', window), this.bridge.invoke('plugin:window|set_focus', window)]).catch(
      (error) => this.notices.error(errorText(error)),
    );
  }

  // ---- vault and tree ----

  private showVault(vault: VaultState): void {
    this.vault = vault;
    // A vault opened after a failed start-up: that failure no longer holds.
    this.startFailure?.();
    this.startFailure = null;
    const name = baseName(vault.vaultPath) || vault.vaultPath;
    this.layout.vaultName.textContent = name;
    this.layout.vaultName.title = `${vault.vaultPath}（点击选择其他笔记库）`;
    document.getElementById('vault-path')!.textContent = vault.vaultPath;
    this.root = buildTree(vault.vaultPath, vault.listing, vault.order);
    this.tree.show(this.root);
    this.tree.setActive(this.note?.relative ?? null);
    this.setStatus(`${vault.listing.files.length} 篇笔记`);
    this.emit('vault-opened');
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
    this.showVault({ vaultPath, listing: fresh.listing, order: arranged });
  }

  // The text an earlier page left unsaved when its process died: back into the editor,
  // unsaved, so the next save writes it.
  private async restoreDraft(): Promise<void> {
    const draft = await this.drafts.take();
    if (draft === null || !this.vault) return;
    if (this.note?.path !== draft.path && relativeToVault(this.vault.vaultPath, draft.path) !== null) await this.openNote(draft.path);
    if (this.note?.path !== draft.path) {
      this.notices.error(`页面曾意外重新载入，未能恢复“${noteTitle(baseName(draft.path))}”中未保存的修改`);
      return;
    }
    if (this.editor.text() === draft.text) return;
    this.editor.view.dispatch({ changes: { from: 0, to: this.editor.view.state.doc.length, insert: draft.text } });
    this.notices.info(`页面曾意外重新载入，已恢复“${noteTitle(this.note.relative)}”中未保存的修改`);
  }

  private async openFirstNote(): Promise<void> {
    if (!this.vault || !this.root) return;
    const notes = allNotes(this.root);
    const last = this.config.last_opened_file;
    const target = notes.find((n) => n.path === last) ?? notes[0];
    if (target) {
      await this.openNote(target.path);
      return;
    }
    try {
      // The listing is asked for with the inbox: the program makes the inbox first.
      const made = this.bridge.invoke<string>('ensure_inbox', { vaultPath: this.vault.vaultPath });
      const refreshed = this.refreshTree();
      const inbox = await made;
      await refreshed;
      await this.openNote(inbox);
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  private async chooseVault(): Promise<void> {
    let chosen: unknown;
    try {
      // Without an open vault, the folder the last one was in: the program opens a chooser
      // given no folder (or a missing one) on the home folder.
      const near = this.vault?.vaultPath ?? parentOf(this.config.vault_path ?? '');
      chosen = await this.bridge.invoke('plugin:dialog|open', { directory: true, title: '选择笔记库', defaultPath: near });
    } catch (error) {
      this.notices.error(errorText(error));
      return;
    }
    if (typeof chosen !== 'string' || chosen === '') return;
    if (!(await this.saveNow().then(() => true, () => false))) return;
    try {
      const opened = await openVault(this.bridge, chosen, this.config);
      this.config = opened.config;
      this.showNote(null);
      this.showVault(opened.vault);
      await this.openFirstNote();
      rebuildLinkIndex(this.bridge, opened.vault.vaultPath, (text) => this.notices.error(text));
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  private folderForNew(): string {
    const selected = this.tree.selected();
    if (!selected) return this.note ? parentOf(this.note.relative) : '';
    return selected.kind === 'folder' ? selected.relative : parentOf(selected.relative);
  }

  private async newNote(): Promise<void> {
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
    const path = await this.bridge.invoke<string>('create_note', { vaultPath: this.vault.vaultPath, relativePath });
    const relative = relativeToVault(this.vault.vaultPath, path) ?? relativePath;
    await this.refreshTree(placeEntry(this.vault.order, parentOf(relative), baseName(relative), null));
    await this.openNote(path);
    return path;
  }

  private async newCategory(): Promise<void> {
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

  private async rename(node: TreeNode | null): Promise<void> {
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
      () => this.bridge.invoke<string>('rename_note', { vaultPath, filePath: node.path, newName }),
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
      () => this.bridge.invoke<string>('rename_folder', { vaultPath, folderRelative: node.relative, newName: name }),
      node.relative,
    );
    if (renamed === null || this.vault?.vaultPath !== vaultPath) return;
    await this.linksChanged(notesOfMovedFolder(this.notes().map((n) => n.relative), node.relative, renamed));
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
    return this.queue.run(async () => {
      try {
        if (inside()) await this.saveOpenNote({ quiet: true });
        const to = relativeToVault(vaultPath, await command()) ?? fallback;
        if (inside() && this.note) {
          const relative = to + this.note.relative.slice(from.length);
          this.retarget(joinVault(vaultPath, relative), relative);
          this.rememberOpened();
        }
        return to;
      } catch (error) {
        this.notices.error(errorText(error));
        return null;
      }
    });
  }

  private async remove(node: TreeNode | null): Promise<void> {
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
    const removed = await this.queue.run(async () => {
      try {
        if (contains(this.note)) await this.saveOpenNote({ quiet: true });
        if (isFolder) await this.bridge.invoke('delete_folder', { vaultPath, folderRelative: node.relative });
        else await this.bridge.invoke('delete_note', { vaultPath, filePath: node.path });
      } catch (error) {
        this.notices.error(errorText(error));
        return null;
      }
      const wasOpen = contains(this.note);
      if (wasOpen) this.showNote(null);
      return wasOpen;
    });
    if (removed === null || this.vault?.vaultPath !== vaultPath) return;
    if (!isFolder) await this.linksChanged([node.relative]);
    await this.refreshTree(removeEntry(this.vault.order, parentOf(node.relative), node.name));
    this.notices.info(isFolder ? `已删除分类“${node.name}”` : `已将“${noteTitle(node.relative)}”移到废纸篓`);
    if (removed) await this.openFirstNote();
  }

  private async dropEntry(source: { relative: string; kind: TreeNode['kind'] }, target: TreeNode | null, zone: DropZone): Promise<void> {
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
            ? this.bridge.invoke<string>('move_note', { vaultPath, filePath: joinVault(vaultPath, source.relative), targetFolderRelative: into })
            : this.bridge.invoke<string>('move_folder', { vaultPath, folderRelative: source.relative, targetParentRelative: into }),
        into ? `${into}/${name}` : name,
      );
      if (path === null || this.vault?.vaultPath !== vaultPath) return;
      moved = path;
      await this.linksChanged(
        source.kind === 'note' ? [source.relative, moved] : notesOfMovedFolder(this.notes().map((n) => n.relative), source.relative, moved),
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

  // ---- notes and saving ----

  private edited(): void {
    if (!this.dirty) this.dirtySince = Date.now();
    this.edits++;
    // Undone back to what the disk holds: nothing is left to save.
    const saved = this.note?.savedText;
    if (saved !== undefined && this.editor.view.state.doc.length <= saved.length && this.editor.text() === saved) this.savedEdits = this.edits;
    if (!this.dirty) {
      this.showSaveState(this.saving ? 'saving' : 'saved');
      return;
    }
    this.showSaveState(this.saving ? 'saving' : 'unsaved');
  }

  private showNote(note: NoteFile | null): void {
    this.note = note;
    this.edits = 0;
    this.savedEdits = 0;
    this.layout.editor.hidden = note === null;
    this.layout.emptyNote.hidden = note !== null;
    this.layout.noteTitle.textContent = note ? noteTitle(note.relative) : '';
    // Where the note lives, for notes of the same name in different categories.
    this.layout.noteTitle.title = note?.relative ?? '';
    this.layout.renameEntry.disabled = false;
    this.showSaveState(note ? 'saved' : 'none');
    const title = note ? `${noteTitle(note.relative)} · Quorvel` : 'Quorvel · Quorvel';
    document.title = title;
    this.bridge.invoke('plugin:window|set_title', { label: 'main', title }).catch(() => {});
    this.tree.setActive(note?.relative ?? null);
    this.emit('note-opened');
  }

  // The open note now lives at `path`. The same record is changed, so a save that holds it
  // still knows it for the open note.
  private retarget(path: string, relative: string): void {
    if (!this.note) return;
    this.note.path = path;
    this.note.relative = relative;
    const title = `${noteTitle(relative)} · Quorvel`;
    this.layout.noteTitle.textContent = noteTitle(relative);
    this.layout.noteTitle.title = relative;
    document.title = title;
    this.bridge.invoke('plugin:window|set_title', { label: 'main', title }).catch(() => {});
  }

  async openNote(path: string): Promise<void> {
    if (!this.vault) return;
    if (this.note?.path === path) {
      this.editor.focus();
      return;
    }
    // Leaving a note saves it; a note that cannot be saved stays open.
    if (!(await this.saveNow().then(() => true, () => false))) return;
    const relative = relativeToVault(this.vault.vaultPath, path);
    if (relative === null) {
      this.notices.error(`笔记不在当前笔记库内: ${path}`);
      return;
    }
    performance.mark('qvl:open-note');
    let snapshot;
    try {
      snapshot = await readSnapshot(this.bridge, this.vault.vaultPath, path);
    } catch (error) {
      this.notices.error(`读取笔记失败: ${errorText(error)}`);
      return;
    }
    this.editor.load(snapshot.content, path);
    this.showNote({ path, relative, savedText: snapshot.content, revision: snapshot.revision, byteOrderMark: snapshot.byteOrderMark });
    this.rememberOpened();
    this.editor.focus();
    performance.measure('qvl:open-note', 'qvl:open-note');
  }

  private rememberOpened(): void {
    if (!this.note) return;
    const path = this.note.path;
    this.config = {
      ...this.config,
      last_opened_file: path,
      recent_files: [path, ...this.config.recent_files.filter((p) => p !== path)].slice(0, kRecentLimit),
    };
    saveSettings(this.bridge, this.config).catch((error) => this.notices.error(errorText(error)));
  }

  // Saves the open note when it has changes. Rejects when it could not be saved (the
  // failure is shown unless `quiet`, for callers that show it themselves).
  saveNow({ quiet = false } = {}): Promise<void> {
    return this.queue.run(() => this.saveOpenNote({ quiet }));
  }

  // The save itself; only ever run as a job of the save queue, alone or as the first step
  // of a job that then deletes, renames or moves the note.
  private async saveOpenNote({ quiet = false } = {}): Promise<void> {
    const note = this.note;
    const vault = this.vault;
    if (!note || !vault || !this.dirty) return;
    const text = this.editor.text();
    const edits = this.edits;
    this.saving = true;
    this.showSaveState('saving');
    try {
      let outcome;
      try {
        outcome = await saveNote(this.bridge, vault.vaultPath, note, text);
      } catch (error) {
        if (!(error instanceof SaveConflict)) throw error;
        const disk = error.disk;
        const choice = await this.askConflict(note, disk !== null);
        if (choice === 'cancel') throw `${kVersionConflict}: 已取消保存，笔记在磁盘上的版本与编辑器中的不同`;
        if (choice === 'disk' && disk !== null) {
          if (this.note === note) {
            this.editor.load(disk.content, note.path);
            this.showNote({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
          }
          return;
        }
        outcome = await saveNote(this.bridge, vault.vaultPath, note, text, { overwrite: true });
      }
      if (this.note === note) {
        note.savedText = text;
        note.revision = outcome.revision;
        this.savedEdits = edits;
      }
      if (outcome.warning !== null) this.notices.error(outcome.warning);
      this.emit('note-saved');
    } catch (error) {
      const text = errorText(error);
      this.dirtySince = Date.now();
      if (!quiet) this.notices.error(text);
      throw text;
    } finally {
      this.saving = false;
      if (this.note === note) this.showSaveState(this.dirty ? 'unsaved' : 'saved');
    }
  }

  // ---- the assistant's requests ----

  private agentSnapshot(): EditorSnapshot | null {
    if (!this.vault) return null;
    const note = this.note;
    const { from, to } = this.editor.view.state.selection.main;
    return {
      vault: this.vault.vaultPath,
      absolutePath: note?.path ?? '',
      relative: note?.relative ?? '',
      content: note ? this.editor.text() : '',
      dirty: this.dirty,
      selection: note ? this.editor.view.state.sliceDoc(from, to) : '',
    };
  }

  // The assistant's save of the open note: in the one save queue, so it never runs beside
  // the page's own save of the same note.
  private saveForAgent(generation: string): Promise<unknown> {
    return this.queue.run(async () => {
      const note = this.note;
      const vault = this.vault;
      if (!note || !vault) throw `APP_UNAVAILABLE: 编辑器中没有打开的笔记`;
      const text = this.editor.text();
      const edits = this.edits;
      this.showSaveState('saving');
      try {
        // The revision the editor read: the program refuses to write over a note that
        // changed on disk since.
        const answer = await this.bridge.invoke<unknown>('write_file', {
          path: note.path,
          content: fileText(note, text),
          vaultPath: vault.vaultPath,
          agentGeneration: generation,
          ...(note.revision !== null ? { expectedRevision: note.revision } : {}),
        });
        const snapshot = await readSnapshot(this.bridge, vault.vaultPath, note.path).catch(() => null);
        if (this.note === note) {
          note.savedText = text;
          note.revision = snapshot?.revision ?? note.revision;
          this.savedEdits = edits;
        }
        await this.bridge
          .invoke('update_link_index_for_file', { vaultPath: vault.vaultPath, relativePath: note.relative })
          .catch((error) => this.notices.error(`更新链接索引失败: ${errorText(error)}`));
        this.emit('note-saved');
        return answer;
      } finally {
        if (this.note === note) this.showSaveState(this.dirty ? 'unsaved' : 'saved');
      }
    });
  }

  // After an assistant's tool succeeded: the tree follows the disk, and so does the open
  // note unless the user typed meanwhile; then the user's text stays and the next save
  // offers the choice between the two.
  private async agentChangedFiles(tool: string, result: unknown): Promise<void> {
    // A restore from the history is the person's own step, not the assistant's.
    const who = tool === 'restore_operation' ? '恢复操作' : 'AI 助手';
    await this.linksChanged(notesTouchedBy(result));
    await this.refreshTree(undefined, { keepOrderFile: true });
    this.emit('files-changed');
    let note = this.note;
    const vault = this.vault;
    if (!note || !vault) return;
    // A move of the open note (a plan, a rename, the restore of a move): the editor goes
    // with it, so the next save writes the note where it now lives, not a copy at the
    // old place.
    const moved = movedNotePath(result, note.relative);
    if (moved !== null) {
      const from = note.relative;
      this.retarget(joinVault(vault.vaultPath, moved), moved);
      this.tree.setActive(moved);
      this.rememberOpened();
      note = this.note!;
      this.notices.info(`${who}把“${noteTitle(from)}”移到了“${moved}”，编辑器已随之打开新位置`);
    }
    const disk = await readSnapshot(this.bridge, vault.vaultPath, note.path).catch(() => null);
    if (this.note !== note) return;
    if (moved !== null && disk !== null && !this.dirty) {
      // Loaded again even when the text stayed: the editor resolves images from the
      // note's folder.
      this.editor.load(disk.content, note.path);
      this.showNote({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
      return;
    }
    if (disk === null) {
      this.notices.info(`${who}移动或删除了“${noteTitle(note.relative)}”，编辑器中的内容仍保留`);
      return;
    }
    if (disk.content === note.savedText) return;
    if (this.dirty) {
      // Editor positions count a CR LF as one place; such notes are left to the user.
      const mine = this.editor.text();
      const plain = ![note.savedText, mine, disk.content].some((t) => t.includes('\r'));
      const change = plain ? rebaseOutsideChange(note.savedText, mine, disk.content) : null;
      if (change === null) {
        this.notices.info(`${who}修改了“${noteTitle(note.relative)}”；你未保存的修改保留在编辑器中，保存时可选择保留哪一份`);
        return;
      }
      // Apart from what the user typed: the assistant's change goes into the editor as an
      // edit (undo and cursor kept) and the disk becomes the note's saved state, so the
      // next save writes both without a conflict.
      this.editor.view.dispatch({ changes: change });
      note.savedText = disk.content;
      note.revision = disk.revision;
      this.notices.info(`${who}修改了“${noteTitle(note.relative)}”，已并入编辑器；你未保存的修改仍在`);
      return;
    }
    this.editor.load(disk.content, note.path);
    this.showNote({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
    this.notices.info(`${who}修改了“${noteTitle(note.relative)}”，已载入新内容`);
  }

  // Notes created, removed or moved other than by a save of the editor.
  private linksChanged(relatives: readonly string[]): Promise<void> {
    if (!this.vault || relatives.length === 0) return Promise.resolve();
    return updateLinkIndex(this.bridge, this.vault.vaultPath, relatives, (text) => this.notices.error(text));
  }

  private showAgentBusy(running: boolean): void {
    document.documentElement.dataset['agentBusy'] = String(running);
    this.setStatus(running ? 'AI 助手正在操作…' : 'AI 助手的操作已完成');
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

  private autoSaveTick(): void {
    if (!this.dirty || this.saving) return;
    if (Date.now() - this.dirtySince < autoSaveSeconds() * 1000) return;
    this.saveNow().catch(() => {});
  }

  private showSaveState(state: SaveState): void {
    this.layout.saveState.textContent = kSaveStateText[state];
    this.layout.saveState.dataset['state'] = state;
    this.drafts.changed();
  }

  private setStatus(text: string, error = false): void {
    this.layout.status.textContent = text;
    this.layout.status.classList.toggle('error', error);
  }

  // ---- files from outside ----

  private async importFiles(paths: string[]): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    let last: string | null = null;
    const importedNotes: string[] = [];
    const linked: string[] = [];
    for (const sourcePath of paths) {
      try {
        last = await this.bridge.invoke<string>('import_external_markdown', { vaultPath, sourcePath });
        importedNotes.push(relativeToVault(vaultPath, last) ?? last);
        // A file of the vault itself is opened as it is; any other stays tied to the note.
        if (relativeToVault(vaultPath, sourcePath) === null) linked.push(sourcePath);
      } catch (error) {
        this.notices.error(`导入失败: ${errorText(error)}`);
      }
    }
    if (last === null) return;
    await this.linksChanged(importedNotes);
    await this.refreshTree();
    this.emit('files-changed');
    await this.openNote(last);
    const imported = paths.length === 1 ? `已导入“${baseName(last)}”` : `已导入 ${paths.length} 个文件`;
    this.notices.info(linked.length === 0 ? imported : `${imported}。${linkedImportText(linked)}`);
  }

  private async filesDropped(payload: unknown): Promise<void> {
    if (typeof payload !== 'object' || payload === null) return;
    const { paths, position } = payload as { paths?: unknown; position?: { x?: unknown; y?: unknown } };
    if (!Array.isArray(paths)) return;
    const files = paths.filter((p): p is string => typeof p === 'string');
    const notes = files.filter((p) => isMarkdownName(p));
    const images = files.filter((p) => kImageName.test(p));
    const texts = files.filter((p) => isPlainTextName(p));
    if (images.length > 0 && typeof position?.x === 'number' && typeof position.y === 'number') {
      this.editor.placeCursorAt(position.x, position.y);
    }
    for (const image of images) await this.insertImage(image);
    if (notes.length > 0) await this.importFiles(notes);
    for (const text of texts) await this.importTextFile(text);
    if (files.length > notes.length + images.length + texts.length) this.notices.info('只能导入 Markdown 文件、文本文件和图片');
  }

  // A plain-text file becomes a new note of the vault's root, tidied into Markdown when
  // the AI assistant is set up.
  private async importTextFile(sourcePath: string): Promise<void> {
    if (!this.vault) return;
    const { vaultPath } = this.vault;
    const title = baseName(sourcePath).replace(/\.txt$/i, '');
    try {
      const text = await this.bridge.invoke<string>('read_file', { path: sourcePath });
      const note = await noteFromText(this.bridge, text, title, (busy) => this.notices.info(busy));
      const path = await this.bridge.invoke<string>('create_note', { vaultPath, relativePath: `${title}.md` });
      await this.bridge.invoke('write_file', { path, content: note.markdown, vaultPath });
      const relative = relativeToVault(vaultPath, path) ?? `${title}.md`;
      await this.bridge
        .invoke('update_link_index_for_file', { vaultPath, relativePath: relative })
        .catch((error) => this.notices.error(`更新链接索引失败: ${errorText(error)}`));
      if (this.vault?.vaultPath !== vaultPath) return;
      await this.refreshTree(placeEntry(this.vault.order, parentOf(relative), baseName(relative), null));
      this.emit('files-changed');
      await this.openNote(path);
      this.notices.info(`已导入“${baseName(sourcePath)}”为笔记“${noteTitle(relative)}”：${note.told}`);
    } catch (error) {
      this.notices.error(`导入失败: ${errorText(error)}`);
    }
  }

  private async insertImage(sourcePath: string): Promise<void> {
    if (!this.vault || !this.note) {
      this.notices.error('请先打开一篇笔记，再插入图片');
      return;
    }
    try {
      const reference = await this.bridge.invoke<string>('copy_image_to_vault', {
        vaultPath: this.vault.vaultPath,
        sourcePath,
        noteRelative: this.note.relative,
      });
      this.editor.insertAtCursor(`![](${markdownTarget(reference)})`);
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  // Pasted image bytes have no file: they go to one scratch file in the vault's hidden
  // folder first, from which the image is copied as a dropped one is.
  private async pasteImages(files: File[]): Promise<void> {
    for (const file of files) await this.pasteImageBytes(file.type, new Uint8Array(await file.arrayBuffer()));
  }

  // An image viewer's copy reaches the page only through the program.
  private async pasteSystemImage(): Promise<void> {
    if (!this.vault || !this.note) return;
    try {
      const image = await this.bridge.invoke<{ type: string; base64: string } | null>('plugin:clipboard|read_image');
      if (image === null) return;
      await this.pasteImageBytes(image.type, Uint8Array.from(atob(image.base64), (c) => c.charCodeAt(0)));
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  private async pasteImageBytes(mime: string, bytes: Uint8Array): Promise<void> {
    if (!this.vault || !this.note) return;
    const type = mime.replace(/^image\//, '').replace('jpeg', 'jpg').replace('svg+xml', 'svg');
    const scratch = joinVault(this.vault.vaultPath, `.quorvel-paste/粘贴的图片.${type}`);
    try {
      await this.bridge.invoke('write_binary_file', { path: scratch, data: Array.from(bytes) });
    } catch (error) {
      this.notices.error(errorText(error));
      return;
    }
    await this.insertImage(scratch);
  }

  // ---- controls and keyboard ----

  private wireControls(): void {
    const l = this.layout;
    l.vaultName.addEventListener('click', () => void this.chooseVault());
    l.newNote.addEventListener('click', () => void this.newNote());
    l.newCategory.addEventListener('click', () => void this.newCategory());
    l.renameEntry.addEventListener('click', () => void this.rename(this.tree.selected()));
    l.deleteEntry.addEventListener('click', () => void this.remove(this.tree.selected()));
    l.settings.addEventListener('click', () => openSettings(this));
    l.sourceToggle.addEventListener('click', () => this.toggleSource());
    window.addEventListener('keydown', (event) => {
      if (event.isComposing || document.querySelector('.modal-backdrop')) return;
      const feature = featureShortcutFor(event);
      if (feature !== null) {
        event.preventDefault();
        feature.run();
        return;
      }
      const action = shortcutFor(event);
      if (action === null) return;
      // Inside the editor F2 names the open note; in the tree it names the selected row.
      if (action === 'rename' && this.layout.tree.contains(document.activeElement)) return;
      event.preventDefault();
      switch (action) {
        case 'new-note': void this.newNote(); break;
        case 'new-category': void this.newCategory(); break;
        case 'save': this.saveNow().catch(() => {}); break;
        case 'switcher':
          if (this.root) openSwitcher(allNotes(this.root), (note) => void this.openNote(note.path));
          break;
        case 'focus-tree': this.tree.focus(); break;
        case 'focus-editor': this.editor.focus(); break;
        case 'rename': {
          const open = this.note && this.root ? allNotes(this.root).find((n) => n.path === this.note!.path) ?? null : null;
          void this.rename(open);
          break;
        }
        case 'source-mode': this.toggleSource(); break;
        case 'find':
          this.editor.focus();
          openSearchPanel(this.editor.view);
          break;
        case 'settings': openSettings(this); break;
        // Where no tray runs, closing the window only minimises it: this is the way out.
        case 'quit': void this.lifecycle?.quit(); break;
      }
    });
  }

  private toggleSource(): void {
    const on = !this.editor.sourceMode();
    this.editor.setSourceMode(on);
    this.layout.sourceToggle.setAttribute('aria-pressed', String(on));
    this.layout.sourceToggle.textContent = on ? '实时预览' : '源码';
    this.editor.focus();
  }
}
