// The copy a generated diagram leaves among its note's images is for inserting: one the
// person does not insert is taken out again, so "diagram-preview-N.png" files never pile
// up beside the note. The index record marks such a copy until a note takes it in.
import { errorText, type Bridge } from './bridge';
import { changeIndex, readIndex } from './diagram_index_file';
import { pendingCopy, withCopyTaken, withoutCopy } from './diagram_index';
import { baseName, joinVault } from './vault_paths';

// Diagrams generated in this run of the page: the dialog looks after their copies itself.
const madeHere = new Set<string>();

export function generatedHere(id: string): void {
  madeHere.add(id);
}

// Takes the copy out of the vault as the tree's delete does (into the trash where there
// is one); true when it is gone.
async function removeCopy(bridge: Bridge, vaultPath: string, relative: string): Promise<boolean> {
  try {
    await bridge.invoke('delete_note', { vaultPath, filePath: joinVault(vaultPath, relative) });
    return true;
  } catch (error) {
    return errorText(error).startsWith('文件不存在');
  }
}

// Removes the copy of the record `id` when no note took it in, and the record stops
// naming it. A copy that cannot be removed now (the vault busy) stays marked for the
// next start.
export async function discardUnusedCopy(bridge: Bridge, vaultPath: string, id: string): Promise<void> {
  const record = (await readIndex(bridge, vaultPath)).find((r) => r.id === id);
  const copy = record === undefined ? null : pendingCopy(record);
  if (copy === null || !(await removeCopy(bridge, vaultPath, copy))) return;
  await changeIndex(bridge, vaultPath, (records) => records.map((r) => (r.id === id ? withoutCopy(r) : r)));
}

// The record `id`'s copy is now in a note: it stays.
export function keepCopy(bridge: Bridge, vaultPath: string, id: string): Promise<void> {
  return changeIndex(bridge, vaultPath, (records) => records.map((r) => (r.id === id ? withCopyTaken(r) : r)));
}

async function noteText(bridge: Bridge, path: string): Promise<string> {
  try {
    return await bridge.invoke('read_file', { path });
  } catch {
    return '';
  }
}

// At a vault's opening: copies a run that ended with the dialog open left behind. A copy
// its note names after all (inserted, then the run ended before the record heard of it)
// is kept.
export async function discardLeftoverCopies(bridge: Bridge, vaultPath: string): Promise<void> {
  const records = await readIndex(bridge, vaultPath);
  const gone = new Set<string>();
  const taken = new Set<string>();
  for (const record of records) {
    const copy = pendingCopy(record);
    if (copy === null || madeHere.has(record.id)) continue;
    const text = await noteText(bridge, joinVault(vaultPath, record.noteRelative));
    const name = baseName(copy);
    if (text.includes(name) || text.includes(encodeURIComponent(name))) taken.add(record.id);
    else if (await removeCopy(bridge, vaultPath, copy)) gone.add(record.id);
  }
  if (gone.size === 0 && taken.size === 0) return;
  await changeIndex(bridge, vaultPath, (found) =>
    found.map((r) => (gone.has(r.id) ? withoutCopy(r) : taken.has(r.id) ? withCopyTaken(r) : r)),
  );
}
