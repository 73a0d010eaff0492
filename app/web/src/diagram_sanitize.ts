// The AI's diagram page made harmless before it is stored or shown: no script element,
// no event attribute, nothing fetched from elsewhere. Note text steers the AI, so its page
// is outside input.
import DOMPurify from 'dompurify';

export function sanitizeDiagramHtml(html: string): string {
  const clean = DOMPurify.sanitize(html, {
    WHOLE_DOCUMENT: true,
    FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'link', 'base', 'form'],
    RETURN_TRUSTED_TYPE: false,
  }) as string;
  // The charset line is dropped with every meta element; the stored file needs it to be
  // read as UTF-8 when opened on its own.
  const withCharset = clean.replace(/<head>/i, '<head><meta charset="utf-8">');
  return `<!DOCTYPE html>\n${withCharset.includes('<meta charset') ? withCharset : withCharset.replace(/<html[^>]*>/i, (m) => `${m}<head><meta charset="utf-8"></head>`)}`;
}
