// Where the page keeps its diagrams in the vault: ".quorvel/diagrams/<name>/<ms>/", and the
// list of what it made, ".quorvel/diagrams/index.json", newest first.

export const kDiagramsFolder = '.quorvel/diagrams';
export const kIndexRelative = `${kDiagramsFolder}/index.json`;
export const kMaxIndexRecords = 50;

// The folder name of a note's diagrams, made from its vault-relative path.
export function diagramFolderName(noteRelative: string): string {
  const name = noteRelative
    .replaceAll('\\', '/')
    .replace(/\.(md|markdown)$/i, '')
    .replace(/[^A-Za-z0-9_\-./\u4e00-\u9fff]+/g, '-')
    .replace(/\/+/g, '-')
    .slice(0, 64);
  // A name of dots alone would climb out of the diagrams folder.
  return name === '' || /^\.+$/.test(name) ? 'note' : name;
}

export function diagramFolderRelative(noteRelative: string, ms: number): string {
  return `${kDiagramsFolder}/${diagramFolderName(noteRelative)}/${ms}`;
}

export interface DiagramRecord {
  id: string;
  createdAt: number;
  noteRelative: string;
  renderEngine: 'vorrin' | 'diagram-design';
  [key: string]: unknown;
}

// The members naming a record's copy among its note's images ("读书/assets/x.png"), made
// when the diagram is generated so the dialog can show and insert it.
const kCopyKeys = ['assetsPreviewRelative', 'assetsGifRelative'] as const;
// Set while that copy is in no note: generated, not (yet) inserted.
export const kCopyPending = 'assetsPending';

// The vault-relative copy of `record` that no note has taken in, or null.
export function pendingCopy(record: DiagramRecord): string | null {
  if (record[kCopyPending] !== true) return null;
  const copy = kCopyKeys.map((key) => record[key]).find((value) => typeof value === 'string');
  return typeof copy === 'string' ? copy : null;
}

// `record` once its copy is gone: it names no image that is not there.
export function withoutCopy(record: DiagramRecord): DiagramRecord {
  const kept = { ...record };
  for (const key of [...kCopyKeys, kCopyPending]) delete kept[key];
  return kept;
}

// `record` once a note took its copy in.
export function withCopyTaken(record: DiagramRecord): DiagramRecord {
  const kept = { ...record };
  delete kept[kCopyPending];
  return kept;
}

// The records of index.json (none for a missing file); null when the text is not a list,
// which the caller must not overwrite unseen.
export function parseIndex(text: string | null): DiagramRecord[] | null {
  if (text === null) return [];
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return null;
    return value.filter((r): r is DiagramRecord => typeof r === 'object' && r !== null && typeof (r as DiagramRecord).id === 'string');
  } catch {
    return null;
  }
}

// `record` at the head of the list, or in place of the one with its id; at most 50 kept.
export function withRecord(records: DiagramRecord[], record: DiagramRecord): DiagramRecord[] {
  const at = records.findIndex((r) => r.id === record.id);
  if (at >= 0) return records.map((r, i) => (i === at ? record : r));
  return [record, ...records].slice(0, kMaxIndexRecords);
}

export function indexText(records: DiagramRecord[]): string {
  return `${JSON.stringify(records, null, 2)}\n`;
}
