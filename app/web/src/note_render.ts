import markdownIt, { type MarkdownIt, type StateInline, type Token } from 'markdown-it';

// A note's Markdown as the exports show it: CommonMark with tables and strikethrough, and
// the vault's wiki links and embeds. No DOM here: the page sanitises what comes out
// before any of it meets a document, and node:test runs this module as it is.

export interface WikiLink {
  target: string;
  label: string | null;
  heading: string | null;
  embed: boolean;
}

// The text each embed shows, by `embedKey`; an embed without an entry shows as a link.
export type EmbedTexts = ReadonlyMap<string, string>;

const kWhiteSpace = /^[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+|[\s\u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+$/g;

function trimmed(text: string): string {
  return text.replace(kWhiteSpace, '');
}

// The inside of "[[…]]": "target#heading|label", each part trimmed, blanks as null.
export function parseWikiInside(inside: string, embed: boolean): WikiLink | null {
  const bar = inside.indexOf('|');
  const reference = bar < 0 ? inside : inside.slice(0, bar);
  const label = bar < 0 ? '' : trimmed(inside.slice(bar + 1));
  const hash = reference.indexOf('#');
  const target = trimmed(hash < 0 ? reference : reference.slice(0, hash));
  const heading = hash < 0 ? '' : trimmed(reference.slice(hash + 1));
  if (target === '') return null;
  return { target, label: label === '' ? null : label, heading: heading === '' ? null : heading, embed };
}

export function embedKey(link: Pick<WikiLink, 'target' | 'heading'>): string {
  return link.heading === null ? link.target : `${link.target}#${link.heading}`;
}

// The text a link shows: its label, else what it points at.
export function wikiLinkText(link: WikiLink): string {
  return link.label ?? (link.heading === null ? link.target : `${link.target} › ${link.heading}`);
}

// Every embed of a note, in order, each once: what the page asks `read_wiki_embed` for.
export function listEmbeds(markdown: string): WikiLink[] {
  const seen = new Set<string>();
  const found: WikiLink[] = [];
  for (const match of markdown.matchAll(/!\[\[([^\]\n]*?)\]\]/g)) {
    const link = parseWikiInside(match[1] ?? '', true);
    if (!link || seen.has(embedKey(link))) continue;
    seen.add(embedKey(link));
    found.push(link);
  }
  return found;
}

function wikiRule(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  const embed = state.src.charCodeAt(start) === 0x21; /* ! */
  const open = embed ? start + 1 : start;
  if (!state.src.startsWith('[[', open)) return false;
  const close = state.src.indexOf(']]', open + 2);
  if (close < 0) return false;
  const inside = state.src.slice(open + 2, close);
  if (inside.includes('\n')) return false;
  const link = parseWikiInside(inside, embed);
  if (!link) return false;
  if (!silent) {
    const token = state.push(embed ? 'wiki_embed' : 'wiki_link', '', 0);
    token.meta = { link };
    token.content = state.src.slice(start, close + 2);
  }
  state.pos = close + 2;
  return true;
}

// The link a "wiki_link" or "wiki_embed" token stands for.
export function wikiLinkOf(token: Token): WikiLink {
  return token.meta?.['link'] as WikiLink;
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c] ?? c);
}

// One parser for every export: raw HTML of the note is kept for the sanitiser to judge,
// bare addresses stay text (the note's author decides what is a link).
export function noteMarkdown(): MarkdownIt {
  const md = markdownIt({ html: true, linkify: false, typographer: false });
  md.inline.ruler.before('link', 'wiki_link', wikiRule);
  return md;
}

const kParser = noteMarkdown();

export function parseNote(markdown: string): Token[] {
  return kParser.parse(markdown, {});
}

function linkHtml(link: WikiLink): string {
  const heading = link.heading === null ? '' : ` data-wiki-heading="${escapeHtml(link.heading)}"`;
  return `<a class="wiki-link" data-wiki-target="${escapeHtml(link.target)}"${heading}>${escapeHtml(wikiLinkText(link))}</a>`;
}

// The note as an HTML fragment, not yet sanitised. Embeds show their note's text, rendered
// without further embeds so that two notes embedding each other end.
export function renderNoteHtml(markdown: string, embeds: EmbedTexts = new Map()): string {
  const renderer = (depth: number): MarkdownIt => {
    const md = noteMarkdown();
    md.renderer.rules['wiki_link'] = (tokens, index) => linkHtml(wikiLinkOf(tokens[index]!));
    md.renderer.rules['wiki_embed'] = (tokens, index) => {
      const link = wikiLinkOf(tokens[index]!);
      const text = depth === 0 ? embeds.get(embedKey(link)) : undefined;
      if (text === undefined) return linkHtml(link);
      const title = `<div class="wiki-embed-title">${escapeHtml(wikiLinkText(link))}</div>`;
      return `<div class="wiki-embed" data-wiki-target="${escapeHtml(link.target)}">${title}${renderer(depth + 1).render(text)}</div>`;
    };
    return md;
  };
  return renderer(0).render(markdown);
}

// The image references of a note in order of appearance, each once, as written.
export function listImageReferences(markdown: string): string[] {
  const found: string[] = [];
  const walk = (tokens: Token[]) => {
    for (const token of tokens) {
      if (token.type === 'image') {
        const src = String(token.attrGet('src') ?? '');
        if (src !== '' && !found.includes(src)) found.push(src);
      }
      if (token.children) walk(token.children);
    }
  };
  walk(parseNote(markdown));
  return found;
}

// The note as plain text: the words without the Markdown marks, blocks apart by a blank
// line, list items on their own lines with their marks, table cells apart by a tab, raw
// HTML left out.
export function noteToPlainText(markdown: string): string {
  const lines: string[] = [];
  const lists: Array<{ ordered: boolean; next: number }> = [];
  let line = '';
  let inCell = false;
  const inline = (tokens: Token[]): string => {
    let text = '';
    for (const token of tokens) {
      if (token.type === 'text' || token.type === 'code_inline') text += token.content;
      else if (token.type === 'softbreak' || token.type === 'hardbreak') text += '\n';
      else if (token.type === 'image') text += inline(token.children ?? []);
      else if (token.type === 'wiki_link' || token.type === 'wiki_embed') text += wikiLinkText(wikiLinkOf(token));
    }
    return text;
  };
  const flush = () => {
    if (line !== '') lines.push(line);
    line = '';
  };
  const gap = (token: Token) => {
    flush();
    if (token.level === 0 && lines.length > 0 && lines[lines.length - 1] !== '') lines.push('');
  };
  for (const token of parseNote(markdown)) {
    switch (token.type) {
      case 'inline':
        line += (inCell && line !== '' ? '\t' : '') + inline(token.children ?? []);
        break;
      case 'fence':
      case 'code_block':
        flush();
        lines.push(token.content.replace(/\n$/, ''));
        gap(token);
        break;
      case 'th_open':
      case 'td_open':
        inCell = true;
        break;
      case 'tr_close':
        inCell = false;
        flush();
        break;
      case 'bullet_list_open':
      case 'ordered_list_open':
        flush();
        lists.push({ ordered: token.type === 'ordered_list_open', next: Number(token.attrGet('start') ?? 1) });
        break;
      case 'list_item_open': {
        flush();
        const list = lists[lists.length - 1];
        const indent = '  '.repeat(Math.max(0, lists.length - 1));
        line = list?.ordered ? `${indent}${list.next++}. ` : `${indent}- `;
        break;
      }
      case 'bullet_list_close':
      case 'ordered_list_close':
        lists.pop();
        gap(token);
        break;
      case 'paragraph_close':
      case 'heading_close':
      case 'table_close':
      case 'blockquote_close':
        gap(token);
        break;
      default:
        break;
    }
  }
  flush();
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.join('\n') + '\n';
}

// The rule sheet the exported and printed pages carry: readable without the program's own
// styles, the CJK fonts first so Chinese never falls back to boxes.
export const kExportStyle = `
body { font-family: "Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", sans-serif; line-height: 1.6; color: #1f2328; background: #fff; max-width: 52rem; margin: 2rem auto; padding: 0 1.5rem; }
pre, code { font-family: "Noto Sans Mono CJK SC", "DejaVu Sans Mono", monospace; }
pre { background: #f4f4f2; padding: .8rem 1rem; border-radius: 6px; overflow-x: auto; white-space: pre-wrap; }
code { background: #f4f4f2; padding: 0 .25rem; border-radius: 3px; }
pre code { background: none; padding: 0; }
table { border-collapse: collapse; margin: 1rem 0; }
th, td { border: 1px solid #d0d7de; padding: .3rem .7rem; }
th { background: #f6f8fa; }
img { max-width: 100%; }
blockquote { margin: 0; padding-left: 1rem; border-left: 3px solid #d0d7de; color: #57606a; }
.wiki-link { color: #2f6feb; }
.wiki-embed { border-left: 3px solid #2f6feb; padding: .2rem 0 .2rem 1rem; margin: 1rem 0; }
.wiki-embed-title { font-size: .85em; color: #57606a; }
`;

// A whole HTML page around an already sanitised body.
export function htmlDocument(title: string, body: string): string {
  return `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>${kExportStyle}</style>
</head>
<body>
${body}
</body>
</html>
`;
}
