import { element } from './dom';
import { type TreeNode, type TreeRow, visibleRows } from './vault_tree';

export type DropZone = 'before' | 'after' | 'into';

export interface TreeHooks {
  open(node: TreeNode): void;
  rename(node: TreeNode): void;
  remove(node: TreeNode): void;
  // `target` null: the free space below the rows, the vault root's end.
  drop(source: { relative: string; kind: TreeNode['kind'] }, target: TreeNode | null, zone: DropZone): void;
}

export interface TreeView {
  show(root: TreeNode): void;
  setActive(relative: string | null): void;
  selected(): TreeNode | null;
  reveal(relative: string): void;
  focus(): void;
}

const kRowHeight = 28;
const kOverscan = 10;
const kDragType = 'application/x-quorvel-entry';

// The sidebar tree, drawn lazily: only the rows in sight (and a few around) exist in the
// page, so a vault of ten thousand notes scrolls as lightly as one of ten.
export function mountTree(container: HTMLElement, hooks: TreeHooks): TreeView {
  container.classList.add('tree');
  container.setAttribute('role', 'tree');
  container.setAttribute('tabindex', '0');
  container.setAttribute('aria-label', '笔记与分类');
  const spacer = element('div', { class: 'tree-spacer' });
  container.append(spacer);
  let root: TreeNode | null = null;
  let rows: TreeRow[] = [];
  const open = new Set<string>();
  let active: string | null = null;
  let selected: string | null = null;
  let drawn = '';

  const layout = () => {
    rows = root ? visibleRows(root, open) : [];
    spacer.style.height = `${rows.length * kRowHeight}px`;
    drawn = '';
    draw();
  };

  const draw = () => {
    const first = Math.max(0, Math.floor(container.scrollTop / kRowHeight) - kOverscan);
    const last = Math.min(rows.length, Math.ceil((container.scrollTop + container.clientHeight) / kRowHeight) + kOverscan);
    const key = `${first}:${last}:${active}:${selected}`;
    if (key === drawn) return;
    drawn = key;
    const nodes: HTMLElement[] = [];
    for (let i = first; i < last; i++) nodes.push(rowElement(rows[i]!, i));
    spacer.replaceChildren(...nodes);
  };

  const rowElement = ({ node, depth }: TreeRow, index: number) => {
    const isFolder = node.kind === 'folder';
    const row = element('div', {
      class: `tree-row ${node.kind}${node.relative === active ? ' active' : ''}${node.relative === selected ? ' selected' : ''}`,
      role: 'treeitem',
      draggable: 'true',
      'aria-level': String(depth + 1),
      'aria-selected': String(node.relative === selected),
      title: node.relative,
    });
    if (isFolder) row.setAttribute('aria-expanded', String(open.has(node.relative)));
    row.dataset['relative'] = node.relative;
    row.dataset['kind'] = node.kind;
    row.style.top = `${index * kRowHeight}px`;
    row.style.paddingLeft = `${0.6 + depth * 1.1}rem`;
    const icon = element('span', { class: 'tree-icon', 'aria-hidden': 'true' }, isFolder ? (open.has(node.relative) ? '▾' : '▸') : '·');
    const label = element('span', { class: 'tree-label' }, isFolder ? node.name : node.name.replace(/\.md$/i, ''));
    row.append(icon, label);
    return row;
  };

  const nodeOf = (target: EventTarget | null): TreeNode | null => {
    const row = target instanceof Element ? target.closest<HTMLElement>('.tree-row') : null;
    const relative = row?.dataset['relative'];
    return relative === undefined ? null : rows.find((r) => r.node.relative === relative)?.node ?? null;
  };

  const activate = (node: TreeNode) => {
    selected = node.relative;
    if (node.kind === 'folder') {
      if (open.has(node.relative)) open.delete(node.relative);
      else open.add(node.relative);
      layout();
    } else {
      draw();
      hooks.open(node);
    }
  };

  container.addEventListener('scroll', () => requestAnimationFrame(draw));
  new ResizeObserver(() => draw()).observe(container);
  container.addEventListener('click', (event) => {
    const node = nodeOf(event.target);
    if (node) activate(node);
  });
  container.addEventListener('keydown', (event) => {
    const index = rows.findIndex((r) => r.node.relative === selected);
    const current = index >= 0 ? rows[index]!.node : null;
    const select = (i: number) => {
      const row = rows[Math.max(0, Math.min(rows.length - 1, i))];
      if (!row) return;
      selected = row.node.relative;
      scrollTo(Math.max(0, Math.min(rows.length - 1, i)));
      draw();
    };
    switch (event.key) {
      case 'ArrowDown': select(index + 1); break;
      case 'ArrowUp': select(index < 0 ? 0 : index - 1); break;
      case 'Home': select(0); break;
      case 'End': select(rows.length - 1); break;
      case 'Enter': if (current) activate(current); break;
      case 'ArrowRight':
        if (current?.kind === 'folder' && !open.has(current.relative)) activate(current);
        break;
      case 'ArrowLeft':
        if (current?.kind === 'folder' && open.has(current.relative)) activate(current);
        break;
      case 'F2': if (current) hooks.rename(current); break;
      case 'Delete': if (current) hooks.remove(current); break;
      default: return;
    }
    event.preventDefault();
  });

  const scrollTo = (index: number) => {
    const top = index * kRowHeight;
    if (top < container.scrollTop) container.scrollTop = top;
    else if (top + kRowHeight > container.scrollTop + container.clientHeight) container.scrollTop = top + kRowHeight - container.clientHeight;
  };

  // Dragging entries inside the tree: before or after a row to reorder, onto a category
  // to move into it.
  const zoneOf = (event: DragEvent, node: TreeNode | null): DropZone => {
    if (!node) return 'into';
    const row = (event.target as Element).closest<HTMLElement>('.tree-row')!;
    const box = row.getBoundingClientRect();
    const at = (event.clientY - box.top) / box.height;
    if (node.kind === 'folder') return at < 0.25 ? 'before' : at > 0.75 ? 'after' : 'into';
    return at < 0.5 ? 'before' : 'after';
  };
  const clearMarks = () => container.querySelectorAll('.drop-before, .drop-after, .drop-into').forEach((n) => n.classList.remove('drop-before', 'drop-after', 'drop-into'));
  container.addEventListener('dragstart', (event) => {
    const node = nodeOf(event.target);
    if (!node || !event.dataTransfer) return;
    event.dataTransfer.setData(kDragType, JSON.stringify({ relative: node.relative, kind: node.kind }));
    event.dataTransfer.effectAllowed = 'move';
  });
  container.addEventListener('dragover', (event) => {
    if (!event.dataTransfer?.types.includes(kDragType)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'move';
    clearMarks();
    const node = nodeOf(event.target);
    const row = (event.target as Element).closest?.('.tree-row');
    row?.classList.add(`drop-${zoneOf(event, node)}`);
  });
  container.addEventListener('dragleave', clearMarks);
  container.addEventListener('drop', (event) => {
    const data = event.dataTransfer?.getData(kDragType);
    clearMarks();
    if (!data) return;
    event.preventDefault();
    let source: { relative: string; kind: TreeNode['kind'] };
    try {
      source = JSON.parse(data);
    } catch {
      return;
    }
    const node = nodeOf(event.target);
    if (node?.relative === source.relative) return;
    hooks.drop(source, node, zoneOf(event, node));
  });

  const expandTo = (relative: string) => {
    const parts = relative.split('/');
    for (let i = 1; i < parts.length; i++) open.add(parts.slice(0, i).join('/'));
  };

  return {
    show(next) {
      root = next;
      layout();
    },
    setActive(relative) {
      active = relative;
      if (relative !== null) {
        expandTo(relative);
        selected = relative;
        layout();
        const index = rows.findIndex((r) => r.node.relative === relative);
        if (index >= 0) scrollTo(index);
      }
      drawn = '';
      draw();
    },
    selected: () => rows.find((r) => r.node.relative === selected)?.node ?? null,
    reveal(relative) {
      expandTo(relative);
      selected = relative;
      layout();
      const index = rows.findIndex((r) => r.node.relative === relative);
      if (index >= 0) scrollTo(index);
      draw();
    },
    focus: () => container.focus(),
  };
}
