import { element } from './dom';

// The window's layout: a top bar with the vault and the search box, the tree on the left,
// the editor in the middle, a side panel on the right and a status line.
export interface Layout {
  vaultName: HTMLButtonElement;
  search: HTMLInputElement;
  newNote: HTMLButtonElement;
  newCategory: HTMLButtonElement;
  renameEntry: HTMLButtonElement;
  deleteEntry: HTMLButtonElement;
  settings: HTMLButtonElement;
  tree: HTMLElement;
  noteTitle: HTMLElement;
  sourceToggle: HTMLButtonElement;
  editor: HTMLElement;
  emptyNote: HTMLElement;
  sidePanel: HTMLElement;
  saveState: HTMLElement;
  status: HTMLElement;
}

export type SaveState = 'saved' | 'unsaved' | 'saving' | 'none';

export const kSaveStateText: Record<SaveState, string> = {
  saved: '已保存',
  unsaved: '未保存',
  saving: '正在保存…',
  none: '',
};

const button = (attrs: Record<string, string>, text: string) => element('button', { type: 'button', ...attrs }, text);

export function mountLayout(root: HTMLElement): Layout {
  root.replaceChildren();
  const top = element('header', { class: 'top-bar', role: 'banner' });
  const brand = element('span', { class: 'brand' }, 'Quorvel');
  const vaultName = button({ class: 'vault-name', id: 'vault-name', title: '选择其他笔记库' }, '正在打开笔记库…');
  const search = element('input', { type: 'search', id: 'search-box', class: 'search-box', placeholder: '搜索笔记', 'aria-label': '搜索笔记' });
  const settings = button({ class: 'icon-button', id: 'open-settings', 'aria-label': '设置', title: '设置 (Ctrl+,)' }, '⚙');
  // The vault's canonical path, as the shell tests read it.
  const vaultPath = element('span', { id: 'vault-path', class: 'visually-hidden' });
  top.append(brand, vaultName, vaultPath, search, settings);

  const left = element('nav', { class: 'sidebar', 'aria-label': '笔记库' });
  const tools = element('div', { class: 'tree-tools', role: 'toolbar', 'aria-label': '笔记操作' });
  const newNote = button({ id: 'new-note', title: '新建笔记 (Ctrl+N)' }, '新建笔记');
  const newCategory = button({ id: 'new-category', title: '新建分类 (Ctrl+Shift+N)' }, '新建分类');
  const renameEntry = button({ id: 'rename-entry', title: '重命名 (F2)' }, '重命名');
  const deleteEntry = button({ id: 'delete-entry', title: '删除 (Delete)' }, '删除');
  tools.append(newNote, newCategory, renameEntry, deleteEntry);
  const tree = element('div', { id: 'tree' });
  left.append(tools, tree);

  const center = element('main', { class: 'work-area', id: 'work-area', 'aria-label': '编辑器' });
  const bar = element('div', { class: 'note-bar' });
  const noteTitle = element('h1', { class: 'note-title', id: 'note-title' }, '');
  const sourceToggle = button({ id: 'source-toggle', 'aria-pressed': 'false', title: '源码模式 (Ctrl+E)' }, '源码');
  bar.append(noteTitle, sourceToggle);
  const editor = element('div', { class: 'editor', id: 'editor' });
  const emptyNote = element('div', { class: 'empty-note', id: 'empty-note', hidden: '' }, '没有打开的笔记');
  center.append(bar, editor, emptyNote);

  const sidePanel = element('aside', { class: 'side-panel', id: 'side-panel', 'aria-label': '侧边栏' });

  const footer = element('footer', { class: 'status-line' });
  const saveState = element('span', { id: 'save-state', class: 'save-state', role: 'status' });
  const status = element('span', { id: 'status', class: 'status-text' }, '正在打开笔记库…');
  footer.append(saveState, status);

  const body = element('div', { class: 'panes' });
  body.append(left, center, sidePanel);
  root.append(top, body, footer);
  return { vaultName, search, newNote, newCategory, renameEntry, deleteEntry, settings, tree, noteTitle, sourceToggle, editor, emptyNote, sidePanel, saveState, status };
}
