import { openModal } from './dialogs';
import { element } from './dom';
import { matchNotes } from './note_match';
import { noteTitle, parentOf } from './vault_paths';
import type { TreeNode } from './vault_tree';

// Opens a note by typing part of its name.
export function openSwitcher(notes: readonly TreeNode[], open: (note: TreeNode) => void): void {
  if (document.getElementById('switcher')) return;
  const modal = openModal('快速切换笔记', 'switcher', {
    className: 'switcher',
    untitled: true,
    plain: true,
    cancel: () => done(null),
    backdropCancels: true,
  });
  const input = element('input', { type: 'text', id: 'switcher-input', class: 'modal-input', placeholder: '输入笔记名称的一部分…', 'aria-label': '笔记名称', role: 'combobox', 'aria-controls': 'switcher-list', 'aria-expanded': 'true' });
  const list = element('ul', { id: 'switcher-list', class: 'switcher-list', role: 'listbox' });
  modal.box.append(input, list);
  let found: TreeNode[] = [];
  let at = 0;
  const draw = () => {
    list.replaceChildren(
      ...found.map((note, i) => {
        const item = element('li', { role: 'option', class: i === at ? 'current' : '', 'aria-selected': String(i === at) });
        item.dataset['relative'] = note.relative;
        item.append(element('span', { class: 'switcher-title' }, noteTitle(note.relative)), element('span', { class: 'switcher-path' }, parentOf(note.relative)));
        item.addEventListener('mousedown', (event) => {
          event.preventDefault();
          done(note);
        });
        return item;
      }),
    );
    if (found.length === 0) list.append(element('li', { class: 'muted' }, '没有匹配的笔记'));
  };
  const update = () => {
    found = matchNotes(notes, input.value);
    at = 0;
    draw();
  };
  const done = (note: TreeNode | null) => {
    modal.close();
    if (note) open(note);
  };
  input.addEventListener('input', update);
  input.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (found.length > 0) at = (at + (event.key === 'ArrowDown' ? 1 : found.length - 1)) % found.length;
      draw();
    } else if (event.key === 'Enter') {
      event.preventDefault();
      done(found[at] ?? null);
    }
  });
  update();
  input.focus();
}
