import MarkdownIt from 'markdown-it';

import { sanitizeMarkup } from './markup_sanitize';
import { assetUrl, resolveNoteReference } from './vault_paths';

// An embedded note's text as HTML for the editor. The text is the user's, or an
// assistant's, or an imported file's: whatever it holds, nothing of it may run or reach
// the page's commands, so every piece of HTML goes through DOMPurify before it is used,
// and what is left can only show text and images.

const markdown = new MarkdownIt({ html: true, linkify: false, breaks: false });

const kForbidden = ['style', 'form', 'input', 'button', 'textarea', 'select', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'svg', 'math'];

// Images of the embedded note are relative to its own folder; remote and other schemes
// are left out (the page's policy would refuse them anyway).
function imageSource(source: string, notePath: string | null): string | null {
  if (/^data:image\//i.test(source)) return source;
  if (notePath === null) return null;
  const absolute = resolveNoteReference(notePath, source);
  return absolute === null ? null : assetUrl(absolute);
}

export function renderEmbedHtml(text: string, notePath: string | null): DocumentFragment {
  const fragment =
    sanitizeMarkup(markdown.render(text), { forbidTags: kForbidden, forbidAttributes: ['style', 'srcset', 'action', 'formaction'] });
  for (const image of fragment.querySelectorAll('img')) {
    const shown = imageSource(image.getAttribute('src') ?? '', notePath);
    if (shown === null) image.removeAttribute('src');
    else image.setAttribute('src', shown);
  }
  // A link inside an embed never moves the page: the editor follows it, or the system
  // opens it.
  for (const anchor of fragment.querySelectorAll('a')) {
    const href = anchor.getAttribute('href') ?? '';
    anchor.removeAttribute('href');
    anchor.removeAttribute('target');
    if (/^(https?:|mailto:)/i.test(href)) anchor.dataset['url'] = href;
  }
  return fragment;
}
