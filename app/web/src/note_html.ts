import type { Bridge } from './bridge';
import { sanitizeMarkup } from './markup_sanitize';
import { type EmbedTexts, embedKey, listEmbeds, renderNoteHtml } from './note_render';
import { resolveNoteReference } from './vault_paths';

// The note rendered for a document of the page: every piece of HTML that came from the
// note (or an embedded note) passes DOMPurify before it is parsed into a live document,
// so a note's <script> or onerror never runs and nothing of it reaches the page's bridge.

// Beyond DOMPurify's own rules: no controls or frames a note could dress up as the
// program's, and no style rules, which could fetch from outside through url().
export function sanitizeHtml(html: string): DocumentFragment {
  return sanitizeMarkup(html, {
    forbidTags: ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed'],
    forbidAttributes: ['style'],
  });
}

// The text of every embed of `markdown`; an embed that cannot be read shows as a link.
export async function readEmbeds(bridge: Bridge, vaultPath: string, markdown: string): Promise<EmbedTexts> {
  const texts = new Map<string, string>();
  await Promise.all(
    listEmbeds(markdown).map(async (link) => {
      try {
        const text = await bridge.invoke('read_wiki_embed', { vaultPath, target: link.target, headingPath: link.heading });
        texts.set(embedKey(link), text);
      } catch {
        // Shown as a plain link: a missing note is the note's business, not the export's.
      }
    }),
  );
  return texts;
}

const kImageTypes: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp', bmp: 'image/bmp', svg: 'image/svg+xml',
};

const kNotAnImage = 'application/octet-stream';

export function imageType(path: string): string {
  const slash = path.lastIndexOf('/');
  const dot = path.lastIndexOf('.');
  return dot > slash ? kImageTypes[path.slice(dot + 1).toLowerCase()] ?? kNotAnImage : kNotAnImage;
}

// The local image file a note's image reference names, or null for a remote reference and
// for a file that is no image by its name: an export never carries the bytes of whatever
// file a note's text happens to point at.
export function localImagePath(notePath: string, reference: string): string | null {
  const path = resolveNoteReference(notePath, reference);
  return path !== null && imageType(path) !== kNotAnImage ? path : null;
}

// The bytes of a local file, wherever the vault lies (the asset scheme serves only the
// user's own folders).
export async function readLocalFile(bridge: Bridge, path: string): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await bridge.invoke('read_binary_file', { path }));
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(binary);
}

// Renders `markdown` of the note at `notePath` into a sanitised fragment whose local
// images are inlined as data: URLs, which the sanitiser of a print window lets through and
// a file copied elsewhere still shows. Images are resolved after sanitising, so the
// sanitiser never has to let a local scheme through.
export async function renderNote(bridge: Bridge, vaultPath: string, notePath: string, markdown: string): Promise<DocumentFragment> {
  const embeds = await readEmbeds(bridge, vaultPath, markdown);
  const body = sanitizeHtml(renderNoteHtml(markdown, embeds));
  for (const image of Array.from(body.querySelectorAll('img'))) {
    const source = image.getAttribute('src') ?? '';
    const path = localImagePath(notePath, source);
    if (path === null) {
      // A local file that is no image is left out rather than pointed at.
      if (resolveNoteReference(notePath, source) !== null) image.removeAttribute('src');
      continue;
    }
    try {
      image.setAttribute('src', `data:${imageType(path)};base64,${bytesToBase64(await readLocalFile(bridge, path))}`);
    } catch {
      image.removeAttribute('src');
    }
  }
  return body;
}

export function fragmentHtml(fragment: DocumentFragment): string {
  const holder = document.createElement('div');
  holder.append(fragment.cloneNode(true));
  return holder.innerHTML;
}
