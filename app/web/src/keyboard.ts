import { type ShortcutAction, featureShortcutFor, shortcutFor } from './shortcuts';

// What each of the program's own shortcuts does.
export type KeyActions = Record<ShortcutAction, () => void>;

// The window's shortcuts: the features' own first, then the program's. None acts while a
// dialog is open or an input method composes. `tree` is the tree's element: inside the
// editor F2 names the open note; in the tree it names the selected row, which the tree
// handles itself.
export function installKeyboard(tree: HTMLElement, actions: KeyActions): void {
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
    if (action === 'rename' && tree.contains(document.activeElement)) return;
    event.preventDefault();
    actions[action]();
  });
}
