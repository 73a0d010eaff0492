import { type EditorSnapshot, installAgentRelay, movedNotePath, reportAgentChannelFailure } from './agent_relay';
import type { AppConfig } from './app_config';
import { type Bridge, errorText } from './bridge';
import { DraftKeeper } from './draft_keeper';
import { kProgramVersion } from './program_version';
import { type NoteEditor, mountEditor } from './editor';
import { installFeatures } from './features';
import { FileDrops } from './file_drops';
import { installKeyboard } from './keyboard';
import { type Lifecycle, installLifecycle } from './lifecycle';
import { notesTouchedBy } from './link_upkeep';
import { readSnapshot } from './note_save';
import { exportForAgent } from './note_export';
import { NoteSession } from './note_session';
import { type Notices, mountNotices } from './notices';
import { OpenedFilesInbox } from './opened_files';
import type { NoteRef, PageEvent, PageHost } from './page_host';
import { openSettings } from './settings_dialog';
import { type VaultState, openVault, rebuildLinkIndex, runStartup, saveSettings } from './startup';
import { openSwitcher } from './switcher';
import { rebaseOutsideChange } from './text_merge';
import { type TreeView, mountTree } from './tree_view';
import { VaultController } from './vault_controller';
import { baseName, joinVault, noteTitle, parentOf, relativeToVault } from './vault_paths';
import { type TreeNode, allNotes, buildTree } from './vault_tree';
import { type Layout, mountLayout } from './view';
import { openSearchPanel } from '@codemirror/search';

const kRecentLimit = 20;
// A start-up slower than this is shown as it goes rather than whole.
const kRevealFallbackMs = 3000;
// An assistant's operation is said to be running only once it has run this long: a call
// answered in a few milliseconds would flash the words for no one to read, and every
// change of the status line is a redraw of the page that the program's next request to
// the page waits behind (twice per call, it made each call through the running program
// several times slower).
const kAgentBusyShownAfterMs = 200;

// The notes program as the page's features see it: start-up, the vault shown and switched,
// the assistant's requests, and the parts that keep the tree, the open note, the files from
// outside and the keyboard.
export class NotesApp implements PageHost {
  readonly layout: Layout;
  readonly notices: Notices;
  readonly editor: NoteEditor;
  readonly version = kProgramVersion;
  private readonly handlers = new Map<PageEvent, Array<() => void>>();
  private readonly tree: TreeView;
  private readonly session: NoteSession;
  private readonly vaults: VaultController;
  private readonly drops: FileDrops;
  private readonly inbox: OpenedFilesInbox;
  private config: AppConfig = { vault_path: null, last_opened_file: null, recent_files: [] };
  private vault: VaultState | null = null;
  private root: TreeNode | null = null;
  private revealed = false;
  private readonly drafts: DraftKeeper;
  // Settles once the start-up has taken back what an earlier page left unsaved: a quit
  // asked meanwhile (kept for this page while it loaded) saves that text too.
  private draftsTaken!: () => void;
  private readonly draftsSettled = new Promise<void>((resolve) => (this.draftsTaken = resolve));
  private lifecycle: Lifecycle | null = null;
  private startFailure: (() => void) | null = null;
  private readonly revealFallback: ReturnType<typeof setTimeout>;
  private agentBusyShown: ReturnType<typeof setTimeout> | undefined;

  constructor(root: HTMLElement, readonly bridge: Bridge) {
    document.documentElement.style.visibility = 'hidden';
    this.revealFallback = setTimeout(() => void this.reveal(), kRevealFallbackMs);
    this.layout = mountLayout(root);
    this.notices = mountNotices(document.body);
    this.inbox = new OpenedFilesInbox(bridge, (text) => this.notices.error(text));
    this.drafts = new DraftKeeper(bridge, () => (this.session.dirty && this.session.note ? { path: this.session.note.path, text: this.editor.text() } : null));
    this.editor = mountEditor(this.layout.editor, {
      changed: () => this.session.edited(),
      pastedImages: (files) => void this.drops.pasteImages(files),
      pastedNothing: () => void this.drops.pasteSystemImage(),
    });
    this.tree = mountTree(this.layout.tree, {
      open: (node) => void this.session.open(node.path),
      rename: (node) => void this.vaults.rename(node),
      remove: (node) => void this.vaults.remove(node),
      drop: (source, target, zone) => void this.vaults.dropEntry(source, target, zone),
    });
    this.session = new NoteSession({
      bridge,
      layout: this.layout,
      notices: this.notices,
      editor: this.editor,
      vaultPath: () => this.vaultPath(),
      noteShown: (relative) => {
        this.tree.setActive(relative);
        this.emit('note-opened');
      },
      noteSaved: () => this.emit('note-saved'),
      noteOpened: () => this.rememberOpened(),
      saveStateShown: () => this.drafts.changed(),
    });
    this.vaults = new VaultController({
      bridge,
      notices: this.notices,
      tree: this.tree,
      session: this.session,
      vault: () => this.vault,
      showVault: (vault) => this.showVault(vault),
      openFirstNote: () => this.openFirstNote(),
      notes: () => this.notes(),
      noteOpened: () => this.rememberOpened(),
    });
    this.drops = new FileDrops({
      bridge,
      notices: this.notices,
      editor: this.editor,
      session: this.session,
      vaults: this.vaults,
      vault: () => this.vault,
      emit: (event) => this.emit(event),
    });
    this.wireControls();
    this.session.show(null);
  }

  // ---- what the page's features see ----

  vaultPath(): string | null {
    return this.vault?.vaultPath ?? null;
  }

  currentNote(): NoteRef | null {
    return this.session.note ? { path: this.session.note.path, relative: this.session.note.relative } : null;
  }

  notes(): NoteRef[] {
    return this.root ? allNotes(this.root).map((n) => ({ path: n.path, relative: n.relative })) : [];
  }

  openNote(path: string): Promise<void> {
    return this.session.open(path);
  }

  saveNow(): Promise<void> {
    return this.session.saveNow();
  }

  createNote(relativePath: string): Promise<string> {
    return this.vaults.createNote(relativePath);
  }

  refreshTree(): Promise<void> {
    return this.vaults.refreshTree();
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

  async start(settings?: Promise<AppConfig>): Promise<void> {
    // Listening first: events the program kept while the page loaded arrive now.
    this.lifecycle = installLifecycle(this.bridge, {
      saveAll: () => this.draftsSettled.then(() => this.session.saveNow({ quiet: true })),
      takeOpenedFiles: () => void this.inbox.drain(),
      report: (text, context) => this.notices.error(text, context),
    });
    this.bridge.listen<unknown>('app://file-drop', (payload) => void this.drops.filesDropped(payload));
    installAgentRelay(
      this.bridge,
      {
        snapshot: () => this.agentSnapshot(),
        saveForAgent: (generation) => this.session.saveForAgent(generation),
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
    if (this.session.note) this.editor.focus();
    document.documentElement.dataset['ready'] = 'true';
    rebuildLinkIndex(this.bridge, state.vault.vaultPath, (text) => this.notices.error(text));
    this.editor.loadHtmlLanguage().catch((error) => this.notices.error(errorText(error)));
    this.inbox.ready((paths) => void this.drops.importFiles(paths));
    setInterval(() => this.session.autoSaveTick(), 1000);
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
    this.tree.setActive(this.session.note?.relative ?? null);
    this.setStatus(`${vault.listing.files.length} 篇笔记`);
    this.emit('vault-opened');
  }

  // The text an earlier page left unsaved when its process died: back into the editor,
  // unsaved, so the next save writes it.
  private async restoreDraft(): Promise<void> {
    const draft = await this.drafts.take();
    if (draft === null || !this.vault) return;
    if (this.session.note?.path !== draft.path && relativeToVault(this.vault.vaultPath, draft.path) !== null) await this.session.open(draft.path);
    if (this.session.note?.path !== draft.path) {
      this.notices.error(`页面曾意外重新载入，未能恢复“${noteTitle(baseName(draft.path))}”中未保存的修改`);
      return;
    }
    if (this.editor.text() === draft.text) return;
    this.editor.view.dispatch({ changes: { from: 0, to: this.editor.view.state.doc.length, insert: draft.text } });
    this.notices.info(`页面曾意外重新载入，已恢复“${noteTitle(this.session.note.relative)}”中未保存的修改`);
  }

  private async openFirstNote(): Promise<void> {
    if (!this.vault || !this.root) return;
    const notes = allNotes(this.root);
    const last = this.config.last_opened_file;
    const target = notes.find((n) => n.path === last) ?? notes[0];
    if (target) {
      await this.session.open(target.path);
      return;
    }
    try {
      // The listing is asked for with the inbox: the program makes the inbox first.
      const made = this.bridge.invoke('ensure_inbox', { vaultPath: this.vault.vaultPath });
      const refreshed = this.vaults.refreshTree();
      const inbox = await made;
      await refreshed;
      await this.session.open(inbox);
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
    if (!(await this.session.saveNow().then(() => true, () => false))) return;
    try {
      const opened = await openVault(this.bridge, chosen, this.config);
      this.config = opened.config;
      this.session.show(null);
      this.showVault(opened.vault);
      await this.openFirstNote();
      rebuildLinkIndex(this.bridge, opened.vault.vaultPath, (text) => this.notices.error(text));
    } catch (error) {
      this.notices.error(errorText(error));
    }
  }

  // ---- notes and saving ----

  private rememberOpened(): void {
    if (!this.session.note) return;
    const path = this.session.note.path;
    this.config = {
      ...this.config,
      last_opened_file: path,
      recent_files: [path, ...this.config.recent_files.filter((p) => p !== path)].slice(0, kRecentLimit),
    };
    saveSettings(this.bridge, this.config).catch((error) => this.notices.error(errorText(error)));
  }

  // ---- the assistant's requests ----

  private agentSnapshot(): EditorSnapshot | null {
    if (!this.vault) return null;
    const note = this.session.note;
    const { from, to } = this.editor.view.state.selection.main;
    return {
      vault: this.vault.vaultPath,
      absolutePath: note?.path ?? '',
      relative: note?.relative ?? '',
      content: note ? this.editor.text() : '',
      dirty: this.session.dirty,
      selection: note ? this.editor.view.state.sliceDoc(from, to) : '',
    };
  }

  // After an assistant's tool succeeded: the tree follows the disk, and so does the open
  // note unless the user typed meanwhile; then the user's text stays and the next save
  // offers the choice between the two.
  private async agentChangedFiles(tool: string, result: unknown): Promise<void> {
    // A restore from the history is the person's own step, not the assistant's.
    const who = tool === 'restore_operation' ? '恢复操作' : 'AI 助手';
    await this.vaults.linksChanged(notesTouchedBy(result));
    await this.vaults.refreshTree(undefined, { keepOrderFile: true });
    this.emit('files-changed');
    let note = this.session.note;
    const vault = this.vault;
    if (!note || !vault) return;
    // A move of the open note (a plan, a rename, the restore of a move): the editor goes
    // with it, so the next save writes the note where it now lives, not a copy at the
    // old place.
    const moved = movedNotePath(result, note.relative);
    if (moved !== null) {
      const from = note.relative;
      this.session.retarget(joinVault(vault.vaultPath, moved), moved);
      this.tree.setActive(moved);
      this.rememberOpened();
      note = this.session.note!;
      this.notices.info(`${who}把“${noteTitle(from)}”移到了“${moved}”，编辑器已随之打开新位置`);
    }
    const disk = await readSnapshot(this.bridge, vault.vaultPath, note.path).catch(() => null);
    if (this.session.note !== note) return;
    if (moved !== null && disk !== null && !this.session.dirty) {
      // Loaded again even when the text stayed: the editor resolves images from the
      // note's folder.
      this.editor.load(disk.content, note.path);
      this.session.show({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
      return;
    }
    if (disk === null) {
      this.notices.info(`${who}移动或删除了“${noteTitle(note.relative)}”，编辑器中的内容仍保留`);
      return;
    }
    if (disk.content === note.savedText) return;
    if (this.session.dirty) {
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
    this.session.show({ ...note, savedText: disk.content, revision: disk.revision, byteOrderMark: disk.byteOrderMark });
    this.notices.info(`${who}修改了“${noteTitle(note.relative)}”，已载入新内容`);
  }

  private showAgentBusy(running: boolean): void {
    document.documentElement.dataset['agentBusy'] = String(running);
    clearTimeout(this.agentBusyShown);
    this.agentBusyShown = undefined;
    if (running) {
      this.agentBusyShown = setTimeout(() => this.setStatus('AI 助手正在操作…'), kAgentBusyShownAfterMs);
    } else {
      this.setStatus('AI 助手的操作已完成');
    }
  }

  // A line that already says `text` is left as it is, so a run of an assistant's calls
  // redraws it once.
  private setStatus(text: string, error = false): void {
    const status = this.layout.status;
    if (status.textContent !== text) status.textContent = text;
    if (status.classList.contains('error') !== error) status.classList.toggle('error', error);
  }

  // ---- files from outside ----

  // ---- controls and keyboard ----

  private wireControls(): void {
    const l = this.layout;
    l.vaultName.addEventListener('click', () => void this.chooseVault());
    l.newNote.addEventListener('click', () => void this.vaults.newNote());
    l.newCategory.addEventListener('click', () => void this.vaults.newCategory());
    l.renameEntry.addEventListener('click', () => void this.vaults.rename(this.tree.selected()));
    l.deleteEntry.addEventListener('click', () => void this.vaults.remove(this.tree.selected()));
    l.settings.addEventListener('click', () => openSettings(this));
    l.sourceToggle.addEventListener('click', () => this.toggleSource());
    installKeyboard(this.layout.tree, {
      'new-note': () => void this.vaults.newNote(),
      'new-category': () => void this.vaults.newCategory(),
      save: () => this.session.saveNow().catch(() => {}),
      switcher: () => {
        if (this.root) openSwitcher(allNotes(this.root), (note) => void this.session.open(note.path));
      },
      'focus-tree': () => this.tree.focus(),
      'focus-editor': () => this.editor.focus(),
      rename: () => {
        const open = this.session.note;
        void this.vaults.rename(open && this.root ? allNotes(this.root).find((n) => n.path === open.path) ?? null : null);
      },
      'source-mode': () => this.toggleSource(),
      find: () => {
        this.editor.focus();
        openSearchPanel(this.editor.view);
      },
      settings: () => openSettings(this),
      // Where no tray runs, closing the window only minimises it: this is the way out.
      quit: () => void this.lifecycle?.quit(),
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
