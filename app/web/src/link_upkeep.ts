import { type Bridge, errorText } from './bridge';
import { isMarkdownName } from './vault_paths';

// The link index follows every change of the vault the page makes or hears of, not only
// the page's saves: a note deleted, renamed or moved, a category renamed or moved, an
// import, an assistant's committed change. Otherwise the backlinks list notes that are
// gone and miss notes that are new until the vault is opened again.

// The notes an assistant's committed change touched: every written path and both ends
// of every move, vault-relative with "/", each once.
export function notesTouchedBy(result: unknown): string[] {
  const found = new Set<string>();
  const add = (path: unknown) => {
    if (typeof path === 'string' && isMarkdownName(path)) found.add(path.replaceAll('\\', '/'));
  };
  if (typeof result !== 'object' || result === null) return [];
  const { paths, moves } = result as { paths?: unknown; moves?: unknown };
  if (Array.isArray(paths)) {
    for (const entry of paths) add(typeof entry === 'object' && entry !== null ? (entry as { path?: unknown }).path : entry);
  }
  if (typeof moves === 'object' && moves !== null) {
    for (const [from, to] of Object.entries(moves as Record<string, unknown>)) {
      add(from);
      add(to);
    }
  }
  return [...found];
}

// The notes of a category that moved from `from` to `to`, at their old and new paths.
export function notesOfMovedFolder(notes: readonly string[], from: string, to: string): string[] {
  const inside = notes.filter((relative) => relative.startsWith(`${from}/`));
  return [...inside, ...inside.map((relative) => to + relative.slice(from.length))];
}

// Brings the index up to date for each named note: one that exists gets its links anew,
// one that no longer exists loses its entry. The program answers the commands in the
// order they were sent, so they go out together.
export async function updateLinkIndex(bridge: Bridge, vaultPath: string, relatives: readonly string[], report: (text: string) => void): Promise<void> {
  await Promise.all(
    [...new Set(relatives)].map((relativePath) =>
      bridge.invoke('update_link_index_for_file', { vaultPath, relativePath }).catch((error) => report(`更新链接索引失败: ${errorText(error)}`)),
    ),
  );
}
