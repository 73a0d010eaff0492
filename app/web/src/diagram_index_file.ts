// The diagram index in the vault, read and rewritten through the program's file commands.
import { errorText, type Bridge } from './bridge';
import { indexText, kIndexRelative, parseIndex, type DiagramRecord } from './diagram_index';
import { joinVault } from './vault_paths';

// The index's records, none for a missing index; rejects when it cannot be read or
// parsed, so that nobody overwrites it unseen.
export async function readIndex(bridge: Bridge, vaultPath: string): Promise<DiagramRecord[]> {
  let text: string | null = null;
  try {
    text = await bridge.invoke('read_file', { path: joinVault(vaultPath, kIndexRelative) });
  } catch (error) {
    // Only a missing index starts a new one: any other failure would drop its records.
    if (!errorText(error).startsWith('文件不存在')) throw new Error(`读取图表索引失败：${errorText(error)}`);
  }
  const records = parseIndex(text);
  if (records === null) throw new Error(`图表索引 ${kIndexRelative} 无法解析，未覆盖；请检查或删除该文件后重试。`);
  return records;
}

// The page's changes of an index, one after the other: two read-and-rewrite steps that
// overlapped would lose the first one's record.
let changes: Promise<unknown> = Promise.resolve();

// Rewrites the index with `change` applied to its records.
export function changeIndex(bridge: Bridge, vaultPath: string, change: (records: DiagramRecord[]) => DiagramRecord[]): Promise<void> {
  const run = changes.then(async () => {
    const records = await readIndex(bridge, vaultPath);
    await bridge.invoke('write_file', { path: joinVault(vaultPath, kIndexRelative), content: indexText(change(records)), vaultPath });
  });
  changes = run.catch(() => {});
  return run;
}
