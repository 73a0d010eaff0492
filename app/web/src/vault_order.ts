import { baseName, parentOf } from './vault_paths';

// The vault's manual order: per category ("" is the vault root), the names of its entries
// as the user arranged them (sub-categories by folder name, notes by file name).
export type VaultOrder = Record<string, string[]>;

export interface NoteEntry {
  path: string;
  relative: string;
}

export interface VaultListing {
  files: NoteEntry[];
  folders: string[];
}

export function isVaultListing(value: unknown): value is VaultListing {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    Array.isArray(v['files']) &&
    v['files'].every(
      (f) => typeof f === 'object' && f !== null && typeof f.path === 'string' && typeof f.relative === 'string',
    ) &&
    Array.isArray(v['folders']) &&
    v['folders'].every((f) => typeof f === 'string')
  );
}

// What each category holds on disk, categories first, each group as listed.
export function childrenOnDisk(listing: VaultListing): Map<string, string[]> {
  const children = new Map<string, string[]>([['', []]]);
  for (const folder of listing.folders) children.set(folder, []);
  const add = (relative: string) => {
    const parent = parentOf(relative);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent)!.push(baseName(relative));
  };
  for (const folder of listing.folders) add(folder);
  for (const file of listing.files) add(file.relative);
  return children;
}

// The saved order brought in line with the disk: names still there keep their place,
// new ones follow in listing order, vanished ones and categories that went are dropped.
// Empty categories carry no entry.
export function reconcileOrder(listing: VaultListing, saved: VaultOrder): { order: VaultOrder; changed: boolean } {
  const order: VaultOrder = {};
  for (const [key, names] of childrenOnDisk(listing)) {
    const present = new Set(names);
    const kept: string[] = [];
    for (const name of Array.isArray(saved[key]) ? saved[key] : []) {
      if (present.has(name) && !kept.includes(name)) kept.push(name);
    }
    const placed = new Set(kept);
    const merged = [...kept, ...names.filter((name) => !placed.has(name))];
    if (merged.length > 0) order[key] = merged;
  }
  return { order, changed: !sameOrder(order, saved) };
}

export function sameOrder(a: VaultOrder, b: VaultOrder): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    const x = a[key] ?? [];
    const y = Array.isArray(b[key]) ? b[key] : [];
    if (x.length !== y.length || x.some((name, i) => name !== y[i])) return false;
  }
  return true;
}

// `name` placed under `parent` before `before` (at the end when null or absent).
export function placeEntry(order: VaultOrder, parent: string, name: string, before: string | null): VaultOrder {
  const next = { ...order };
  const names = (next[parent] ?? []).filter((n) => n !== name);
  const at = before === null ? -1 : names.indexOf(before);
  if (at < 0) names.push(name);
  else names.splice(at, 0, name);
  next[parent] = names;
  return next;
}

export function removeEntry(order: VaultOrder, parent: string, name: string): VaultOrder {
  const next = { ...order };
  if (next[parent]) next[parent] = next[parent].filter((n) => n !== name);
  return next;
}

// A category that moved takes its own arrangement, and that of everything below it, along.
export function moveFolderKeys(order: VaultOrder, from: string, to: string): VaultOrder {
  const next: VaultOrder = {};
  for (const [key, names] of Object.entries(order)) {
    if (key === from) next[to] = names;
    else if (key.startsWith(`${from}/`)) next[to + key.slice(from.length)] = names;
    else next[key] = names;
  }
  return next;
}

// A category given a new name stays where it was among its siblings and keeps its own
// arrangement and that of everything below it.
export function renameFolderInOrder(order: VaultOrder, from: string, to: string): VaultOrder {
  const next = moveFolderKeys(order, from, to);
  const parent = parentOf(from);
  if (parentOf(to) !== parent || !next[parent]) return next;
  next[parent] = next[parent].map((n) => (n === baseName(from) ? baseName(to) : n));
  return next;
}
