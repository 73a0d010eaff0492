// Names of notes and categories as the vault's walks see them: the tree, the switcher and
// the search never show an entry whose name starts with "." or is one of the folders every
// walk passes over, so such names are refused before anything is made.

// Compared exactly, as the walks compare them.
const kSkippedFolders = ['dist', 'assets', 'node_modules', 'src-app'];
// The characters a note's name loses when the program makes it.
const kDroppedFromNotes = /[:<>"|?*]/g;

// Why the tree could not show an entry made at `relative` ("/" separators; for a note, the
// file name with its ".md"), or null when it could. The folders on the way count too: a
// new note "assets/x" would make the category "assets".
export function unshownNameReason(relative: string, kind: 'note' | 'folder'): string | null {
  const parts = relative.replace(/\\/g, '/').split('/').filter((p) => p.trim() !== '');
  for (const [at, raw] of parts.entries()) {
    const isNote = kind === 'note' && at === parts.length - 1;
    const part = isNote ? raw.replace(/\.md$/i, '').replace(kDroppedFromNotes, '').trim() : raw.trim();
    if (part.startsWith('.')) return `名称不能以“.”开头：“${raw}”这样的${isNote ? '笔记' : '分类'}在笔记列表、快速切换和搜索中都看不到`;
    if (!isNote && kSkippedFolders.includes(part)) return `“${part}”是留给图片和程序文件的文件夹名，这样的分类在笔记列表中看不到，请换一个名称`;
    if (!isNote && part.includes(':')) return `分类名不能包含“:”：“${raw}”这样的分类在笔记列表中看不到`;
  }
  return null;
}

// What the person is told when the note made is not named as typed: `typed` is the name
// the person gave (without a folder of the tree), `made` the relative path the program
// made; null when the note is named as typed.
export function renamedNoteNotice(typed: string, made: string): string | null {
  const reasons: string[] = [];
  const dropped = [...new Set(typed.match(kDroppedFromNotes) ?? [])];
  if (dropped.length > 0) reasons.push(`名称中不能使用的字符 ${dropped.join(' ')} 已去掉`);
  const folder = made.includes('/') ? made.slice(0, made.lastIndexOf('/')) : '';
  if (/[/\\]/.test(typed.trim())) reasons.push(`名称中的“/”表示分类，笔记建在分类“${folder}”中`);
  const title = made.slice(made.lastIndexOf('/') + 1).replace(/\.md$/, '');
  const typedTitle = typed.slice(Math.max(typed.lastIndexOf('/'), typed.lastIndexOf('\\')) + 1).replace(/\.md$/i, '').replace(kDroppedFromNotes, '').trim();
  if (title !== typedTitle && /-\d+$/.test(title)) reasons.push('已有同名笔记，名称加了编号');
  if (reasons.length === 0) return null;
  return `笔记建为“${made.replace(/\.md$/, '')}”：${reasons.join('；')}`;
}
