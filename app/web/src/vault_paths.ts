// Paths as the vault commands use them: absolute paths are the vault text joined with a
// vault-relative path by "/", relative paths use "/" and name the root by "".

export function joinVault(vaultPath: string, relative: string): string {
  return relative === '' ? vaultPath : `${vaultPath.replace(/\/+$/, '')}/${relative}`;
}

// The vault-relative form of an absolute path inside the vault, or null.
export function relativeToVault(vaultPath: string, path: string): string | null {
  const root = vaultPath.replace(/\/+$/, '');
  if (path === root) return '';
  return path.startsWith(`${root}/`) ? path.slice(root.length + 1) : null;
}

export function parentOf(relative: string): string {
  const at = relative.lastIndexOf('/');
  return at < 0 ? '' : relative.slice(0, at);
}

export function baseName(relative: string): string {
  return relative.slice(relative.lastIndexOf('/') + 1);
}

// What the user calls a note: its file name without the extension.
export function noteTitle(relative: string): string {
  return baseName(relative).replace(/\.md$/i, '');
}

export function isMarkdownName(name: string): boolean {
  return /\.(md|markdown)$/i.test(name);
}

// The program serves local files under asset://localhost/ with the absolute path
// percent-encoded one component at a time.
export function assetUrl(absolutePath: string): string {
  return `asset://localhost${absolutePath.split('/').map(encodeURIComponent).join('/')}`;
}

// An image reference of a note resolved to an absolute path, or null for remote and
// data references, which the page shows as they are or not at all.
export function resolveNoteReference(notePath: string, reference: string): string | null {
  let target = reference.trim();
  if (target.startsWith('<') && target.endsWith('>')) target = target.slice(1, -1);
  if (/^[a-z][a-z0-9+.-]*:/i.test(target)) return null;
  try {
    target = decodeURIComponent(target);
  } catch {
    // Kept as written: a lone % is a valid file name character.
  }
  const parts = target.startsWith('/') ? [] : notePath.split('/').slice(0, -1);
  for (const segment of target.split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') parts.pop();
    else parts.push(segment);
  }
  return `/${parts.filter((p) => p !== '').join('/')}`;
}
