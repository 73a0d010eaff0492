import DOMPurify from 'dompurify';

// A note's rendered HTML made safe to show, keeping every character of its text.
//
// The HTML parser reads what follows <iframe>, <style>, <title>, <textarea>, <script> and
// their kind as that element's raw content up to its closing tag, or to the end of the
// document when there is none: a note that merely mentions "<iframe>" would lose all the
// text after it once the sanitiser drops the element. Such tags are turned into text
// before the HTML is parsed, so they show as written and the rest of the note stays.
const kRawTextTags = /<(\/?)(iframe|style|title|textarea|xmp|noscript|noembed|noframes|plaintext|script)(?=[\s/>]|$)/gi;

// Schemes a link or source may never carry out of a note: script, and inline documents.
const kScriptOrInline = /^(javascript|vbscript|data):/i;

export interface SanitizeRules {
  forbidTags: string[];
  forbidAttributes: string[];
}

function withoutRawText(html: string): string {
  return html.replace(kRawTextTags, '&lt;$1$2');
}

// The scheme as a browser reads it: control characters and white space inside are ignored.
function schemeOf(value: string): string {
  return value.replace(/[\u0000-\u0020\u007f]/g, '');
}

export function sanitizeMarkup(html: string, rules: SanitizeRules): DocumentFragment {
  const fragment =
    DOMPurify.sanitize(withoutRawText(html), {
      RETURN_DOM_FRAGMENT: true,
      FORBID_TAGS: rules.forbidTags,
      FORBID_ATTR: rules.forbidAttributes,
    }) ?? document.createDocumentFragment();
  for (const element of fragment.querySelectorAll('[href], [src], [xlink\\:href], [action], [formaction]')) {
    for (const name of ['href', 'src', 'xlink:href', 'action', 'formaction']) {
      const value = element.getAttribute(name);
      if (value === null || !kScriptOrInline.test(schemeOf(value))) continue;
      // An inline image is the one inline document a note may show.
      if (name === 'src' && element.localName === 'img' && /^data:image\//i.test(schemeOf(value))) continue;
      element.removeAttribute(name);
    }
  }
  return fragment;
}
