import { type EditorState, Facet, type Range } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate, WidgetType } from '@codemirror/view';
import { syntaxTree } from '@codemirror/language';
import type { SyntaxNodeRef } from '@lezer/common';

import { assetUrl, resolveNoteReference } from './vault_paths';

// The absolute path of the note in the editor, for images referenced relative to it.
export const notePathFacet = Facet.define<string, string>({ combine: (values) => values[0] ?? '' });

// Rendering as one types: the document keeps every byte as typed; decorations only style
// it, and hide Markdown's marks on the lines the cursor is not on.

class ImageWidget extends WidgetType {
  constructor(readonly url: string, readonly alt: string) {
    super();
  }
  override eq(other: ImageWidget) {
    return other.url === this.url && other.alt === this.alt;
  }
  toDOM() {
    const image = document.createElement('img');
    image.className = 'cm-live-image';
    image.src = this.url;
    image.alt = this.alt;
    image.draggable = false;
    return image;
  }
  override ignoreEvent() {
    return false;
  }
}

class TaskWidget extends WidgetType {
  constructor(readonly done: boolean, readonly at: number) {
    super();
  }
  override eq(other: TaskWidget) {
    return other.done === this.done && other.at === this.at;
  }
  toDOM(view: EditorView) {
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.className = 'cm-live-task';
    box.checked = this.done;
    box.setAttribute('aria-label', this.done ? '已完成' : '未完成');
    box.addEventListener('mousedown', (event) => {
      event.preventDefault();
      view.dispatch({ changes: { from: this.at + 1, to: this.at + 2, insert: this.done ? ' ' : 'x' } });
    });
    return box;
  }
  override ignoreEvent() {
    return false;
  }
}

const hidden = Decoration.replace({});
const mark = (cls: string) => Decoration.mark({ class: cls });
const line = (cls: string) => Decoration.line({ class: cls });
const kWikiLink = /\[\[([^\[\]\n]+)\]\]/g;

function cursorLines(state: EditorState): Set<number> {
  const lines = new Set<number>();
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    const last = state.doc.lineAt(range.to).number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return lines;
}

function build(view: EditorView): DecorationSet {
  const { state } = view;
  const active = cursorLines(state);
  const notePath = state.facet(notePathFacet);
  const ranges: Range<Decoration>[] = [];
  const onActiveLine = (from: number) => active.has(state.doc.lineAt(from).number);
  const hide = (from: number, to: number) => {
    if (to > from && !onActiveLine(from)) ranges.push(hidden.range(from, to));
  };
  const eachLine = (from: number, to: number, deco: Decoration) => {
    for (let pos = from; pos <= to; ) {
      const l = state.doc.lineAt(pos);
      ranges.push(deco.range(l.from));
      pos = l.to + 1;
    }
  };
  const codeSpans: Array<[number, number]> = [];
  for (const { from, to } of view.visibleRanges) {
    syntaxTree(state).iterate({
      from,
      to,
      enter: (node: SyntaxNodeRef) => {
        const name = node.name;
        const heading = /^ATXHeading(\d)$/.exec(name) ?? /^SetextHeading(\d)$/.exec(name);
        if (heading) {
          eachLine(node.from, node.to, line(`cm-live-h cm-live-h${heading[1]}`));
          return;
        }
        switch (name) {
          case 'HeaderMark': {
            const next = state.doc.sliceString(node.to, node.to + 1);
            if (state.doc.lineAt(node.from).from === node.from) hide(node.from, next === ' ' ? node.to + 1 : node.to);
            else hide(next === '' ? node.from : node.from - 1, node.to);
            break;
          }
          case 'Emphasis': ranges.push(mark('cm-live-em').range(node.from, node.to)); break;
          case 'StrongEmphasis': ranges.push(mark('cm-live-strong').range(node.from, node.to)); break;
          case 'Strikethrough': ranges.push(mark('cm-live-strike').range(node.from, node.to)); break;
          case 'EmphasisMark':
          case 'StrikethroughMark':
            hide(node.from, node.to);
            break;
          case 'InlineCode':
            codeSpans.push([node.from, node.to]);
            ranges.push(mark('cm-live-code').range(node.from, node.to));
            break;
          case 'CodeMark':
            if (node.node.parent?.name === 'InlineCode') hide(node.from, node.to);
            else ranges.push(mark('cm-live-mark').range(node.from, node.to));
            break;
          case 'FencedCode':
          case 'CodeBlock':
            codeSpans.push([node.from, node.to]);
            eachLine(node.from, node.to, line('cm-live-codeblock'));
            break;
          case 'Blockquote': eachLine(node.from, node.to, line('cm-live-quote')); break;
          case 'QuoteMark':
          case 'ListMark':
            ranges.push(mark('cm-live-mark').range(node.from, node.to));
            break;
          case 'TaskMarker': {
            const done = /x/i.test(state.doc.sliceString(node.from, node.to));
            if (onActiveLine(node.from)) ranges.push(mark('cm-live-mark').range(node.from, node.to));
            else ranges.push(Decoration.replace({ widget: new TaskWidget(done, node.from) }).range(node.from, node.to));
            break;
          }
          case 'Link': {
            ranges.push(mark('cm-live-link').range(node.from, node.to));
            const marks = node.node.getChildren('LinkMark');
            if (marks.length >= 2 && !onActiveLine(node.from) && state.doc.lineAt(node.to).number === state.doc.lineAt(node.from).number) {
              hide(marks[0]!.from, marks[0]!.to);
              hide(marks[1]!.from, node.to);
            }
            return false;
          }
          case 'Image': {
            const url = node.node.getChild('URL');
            // "![[note]]" reads as an image without an address: the embed shows it.
            if (!url) return false;
            const source = state.doc.sliceString(url.from, url.to);
            const absolute = notePath ? resolveNoteReference(notePath, source) : null;
            const shown = absolute !== null ? assetUrl(absolute) : /^(https?:|data:)/i.test(source) ? source : null;
            if (shown !== null) {
              const alt = state.doc.sliceString(node.from, node.to).replace(/^!\[|\]\(.*$/gs, '');
              ranges.push(Decoration.widget({ widget: new ImageWidget(shown, alt), side: 1 }).range(node.to));
              if (state.doc.lineAt(node.to).number === state.doc.lineAt(node.from).number) hide(node.from, node.to);
            }
            return false;
          }
        }
        return undefined;
      },
    });
    const text = state.doc.sliceString(from, to);
    for (const match of text.matchAll(kWikiLink)) {
      const start = from + match.index;
      const end = start + match[0].length;
      if (codeSpans.some(([a, b]) => start >= a && end <= b)) continue;
      ranges.push(mark('cm-live-wikilink').range(start, end));
      // "[[目标|别名]]" shows its label only.
      const bar = match[1]!.indexOf('|');
      hide(start, bar < 0 ? start + 2 : start + 3 + bar);
      hide(end - 2, end);
    }
  }
  return Decoration.set(ranges, true);
}

export const liveMarkdown = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    constructor(view: EditorView) {
      this.decorations = build(view);
    }
    update(update: ViewUpdate) {
      // While an input method composes, the text around the cursor must stay as it is.
      if (update.view.composing) {
        this.decorations = this.decorations.map(update.changes);
        return;
      }
      if (update.docChanged || update.viewportChanged || update.selectionSet || syntaxTree(update.startState) !== syntaxTree(update.state)) {
        this.decorations = build(update.view);
      }
    }
  },
  { decorations: (plugin) => plugin.decorations },
);

export const liveTheme = EditorView.theme({
  '.cm-live-h': { fontWeight: '600' },
  '.cm-live-h1': { fontSize: '1.7em' },
  '.cm-live-h2': { fontSize: '1.45em' },
  '.cm-live-h3': { fontSize: '1.25em' },
  '.cm-live-h4': { fontSize: '1.1em' },
  '.cm-live-em': { fontStyle: 'italic' },
  '.cm-live-strong': { fontWeight: '700' },
  '.cm-live-strike': { textDecoration: 'line-through' },
  '.cm-live-code': { fontFamily: 'var(--mono)', background: 'var(--code-bg)', borderRadius: '3px' },
  '.cm-live-codeblock': { fontFamily: 'var(--mono)', background: 'var(--code-bg)' },
  '.cm-live-quote': { borderLeft: '3px solid var(--line)', paddingLeft: '0.8em', color: 'var(--muted)' },
  '.cm-live-mark': { color: 'var(--muted)' },
  '.cm-live-link': { color: 'var(--accent)', textDecoration: 'underline' },
  '.cm-live-wikilink': { color: 'var(--accent)' },
  '.cm-live-image': { maxWidth: '100%', display: 'block', margin: '0.3em 0' },
  '.cm-live-task': { margin: '0 0.3em 0 0', verticalAlign: 'middle' },
});
