// The keyboard table: what the page does and what the settings list shows come from here.
export interface Shortcut {
  action: ShortcutAction;
  keys: string;
  label: string;
}

export type ShortcutAction =
  | 'new-note'
  | 'new-category'
  | 'save'
  | 'switcher'
  | 'focus-tree'
  | 'focus-editor'
  | 'rename'
  | 'source-mode'
  | 'find'
  | 'settings'
  | 'quit';

export const kShortcuts: Shortcut[] = [
  { action: 'new-note', keys: 'Ctrl+N', label: '新建笔记' },
  { action: 'new-category', keys: 'Ctrl+Shift+N', label: '新建分类' },
  { action: 'save', keys: 'Ctrl+S', label: '立即保存' },
  { action: 'switcher', keys: 'Ctrl+P', label: '快速切换笔记' },
  { action: 'focus-tree', keys: 'Ctrl+1', label: '聚焦笔记列表' },
  { action: 'focus-editor', keys: 'Ctrl+2', label: '聚焦编辑器' },
  { action: 'rename', keys: 'F2', label: '重命名' },
  { action: 'source-mode', keys: 'Ctrl+E', label: '切换源码模式' },
  { action: 'find', keys: 'Ctrl+F', label: '在笔记中查找' },
  { action: 'settings', keys: 'Ctrl+,', label: '打开设置' },
  { action: 'quit', keys: 'Ctrl+Q', label: '退出' },
];

// A feature's own key, listed with the program's in the settings.
export interface FeatureShortcut {
  keys: string;
  label: string;
  run(): void;
}

const featureShortcuts: FeatureShortcut[] = [];

export function addShortcut(shortcut: FeatureShortcut): void {
  featureShortcuts.push(shortcut);
}

export function allShortcuts(): Array<{ keys: string; label: string }> {
  return [...kShortcuts, ...featureShortcuts];
}

function pressedKeys(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey'>): string {
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key.length === 1 ? event.key.toUpperCase() : event.key;
  return `${ctrl ? 'Ctrl+' : ''}${event.shiftKey ? 'Shift+' : ''}${key}`;
}

// The feature's shortcut a key press asks for, or null.
export function featureShortcutFor(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): FeatureShortcut | null {
  if (event.altKey) return null;
  const pressed = pressedKeys(event);
  return featureShortcuts.find((s) => s.keys === pressed) ?? null;
}

// The action a key press asks for, or null.
export function shortcutFor(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey'>): ShortcutAction | null {
  if (event.altKey) return null;
  const pressed = pressedKeys(event);
  return kShortcuts.find((s) => s.keys === pressed)?.action ?? null;
}
