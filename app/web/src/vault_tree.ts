import { type VaultListing, type VaultOrder, childrenOnDisk } from './vault_order';
import { joinVault } from './vault_paths';

export interface TreeNode {
  kind: 'folder' | 'note';
  name: string;
  // Vault-relative path; "" for the root.
  relative: string;
  // Absolute path (notes and categories alike).
  path: string;
  children: TreeNode[];
}

export interface TreeRow {
  node: TreeNode;
  depth: number;
}

export function buildTree(vaultPath: string, listing: VaultListing, order: VaultOrder): TreeNode {
  const children = childrenOnDisk(listing);
  const folders = new Set(listing.folders);
  const notePaths = new Map(listing.files.map((f) => [f.relative, f.path]));
  const build = (relative: string, name: string): TreeNode => {
    const names = children.get(relative) ?? [];
    const arranged = order[relative] ?? [];
    const rank = new Map(arranged.map((n, i) => [n, i]));
    const sorted = names
      .map((n, i) => ({ n, i }))
      .sort((a, b) => (rank.get(a.n) ?? arranged.length + a.i) - (rank.get(b.n) ?? arranged.length + b.i))
      .map(({ n }) => n);
    const nodes = sorted.map((n) => {
      const child = relative === '' ? n : `${relative}/${n}`;
      if (folders.has(child)) return build(child, n);
      return { kind: 'note' as const, name: n, relative: child, path: notePaths.get(child) ?? joinVault(vaultPath, child), children: [] };
    });
    return { kind: 'folder', name, relative, path: joinVault(vaultPath, relative), children: nodes };
  };
  return build('', '');
}

// The rows a tree shows: the root's entries, and the entries of each open category.
export function visibleRows(root: TreeNode, open: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const walk = (node: TreeNode, depth: number) => {
    for (const child of node.children) {
      rows.push({ node: child, depth });
      if (child.kind === 'folder' && open.has(child.relative)) walk(child, depth + 1);
    }
  };
  walk(root, 0);
  return rows;
}

export function allNotes(root: TreeNode): TreeNode[] {
  const notes: TreeNode[] = [];
  const walk = (node: TreeNode) => {
    for (const child of node.children) {
      if (child.kind === 'note') notes.push(child);
      else walk(child);
    }
  };
  walk(root);
  return notes;
}
