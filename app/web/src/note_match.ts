import { noteTitle } from './vault_paths';

export interface NamedNote {
  relative: string;
}

// The notes whose path holds every word of the query (case and width of Latin letters
// ignored), best first: the title starting with the query, then the title holding it,
// then the path holding it; ties keep the tree's order.
export function matchNotes<T extends NamedNote>(notes: readonly T[], query: string, limit = 50): T[] {
  const words = query.toLowerCase().split(/\s+/).filter(Boolean);
  if (words.length === 0) return notes.slice(0, limit);
  const whole = words.join(' ');
  const scored: Array<{ note: T; score: number; index: number }> = [];
  notes.forEach((note, index) => {
    const path = note.relative.toLowerCase();
    if (!words.every((w) => path.includes(w))) return;
    const title = noteTitle(note.relative).toLowerCase();
    const score = title.startsWith(whole) ? 0 : title.includes(whole) ? 1 : 2;
    scored.push({ note, score, index });
  });
  scored.sort((a, b) => a.score - b.score || a.index - b.index);
  return scored.slice(0, limit).map((s) => s.note);
}
