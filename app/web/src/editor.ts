import { Compartment, EditorState, type Extension, Transaction } from '@codemirror/state';
import { EditorView, drawSelection, keymap } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap, indentWithTab } from '@codemirror/commands';
import { HighlightStyle, type LanguageSupport, syntaxHighlighting } from '@codemirror/language';
import { markdown, markdownLanguage } from '@codemirror/lang-markdown';
import { highlightSelectionMatches, search, searchKeymap } from '@codemirror/search';
import { tags } from '@lezer/highlight';

import { kEditorPhrases } from './editor_phrases';
import { liveMarkdown, liveTheme, notePathFacet } from './live_markdown';
import { changedSpan } from './text_merge';

export interface EditorHooks {
  // The user changed the text (not a document loaded by the page).
  changed(): void;
  // Image files pasted into the editor.
  pastedImages(files: File[]): void;
  // A paste that carried neither files nor text: the system clipboard may hold an image
  // the web view does not hand over.
  pastedNothing(): void;
}

export interface NoteEditor {
  readonly view: EditorView;
  // Shows a note's text; not a change of the user's. Another note comes with a fresh undo
  // history. The note already shown (changed by an assistant, or its version on disk)
  // changes as one edit outside the undo history, so the cursor, the selection and the
  // scroll position move with the text instead of going back to the start.
  load(text: string, notePath: string): void;
  text(): string;
  sourceMode(): boolean;
  setSourceMode(on: boolean): void;
  insertAtCursor(text: string): void;
  placeCursorAt(x: number, y: number): void;
  setEditable(on: boolean): void;
  focus(): void;
  // Extensions a feature adds (completions, link clicks, embeds); they stay across notes.
  addExtension(extension: Extension): void;
  // Loads the HTML language for HTML written in notes; the editor starts without it.
  loadHtmlLanguage(): Promise<void>;
}

const highlight = HighlightStyle.define([
  { tag: tags.monospace, fontFamily: 'var(--mono)' },
  { tag: tags.url, color: 'var(--muted)' },
  { tag: tags.processingInstruction, color: 'var(--muted)' },
]);

const chrome = EditorView.theme({
  '&': { height: '100%', fontSize: '15px' },
  '.cm-scroller': { fontFamily: 'var(--text-font)', lineHeight: '1.7', padding: '1.2rem 0' },
  '.cm-content': { maxWidth: '46rem', margin: '0 auto', padding: '0 2rem', caretColor: 'var(--fg)' },
  '&.cm-focused': { outline: 'none' },
});

const sourceChrome = EditorView.theme({ '.cm-scroller': { fontFamily: 'var(--mono)' } });

// A file's line breaks as they are: CodeMirror joins lines with one separator, so a note
// written with CR LF keeps CR LF; a note mixing kinds is unified only when it is edited.
function lineSeparator(text: string): string {
  const crlf = (text.match(/\r\n/g) ?? []).length;
  const lf = (text.match(/\n/g) ?? []).length - crlf;
  return crlf > lf ? '\r\n' : '\n';
}

export function mountEditor(parent: HTMLElement, hooks: EditorHooks): NoteEditor {
  const mode = new Compartment();
  const editable = new Compartment();
  const separator = new Compartment();
  const path = new Compartment();
  const added = new Compartment();
  const language = new Compartment();
  const features: Extension[] = [];
  let htmlTags: LanguageSupport | null = null;
  const markdownSupport = (): Extension =>
    htmlTags
      ? markdown({ base: markdownLanguage, htmlTagLanguage: htmlTags })
      : markdown({ base: markdownLanguage, completeHTMLTags: false });
  let source = false;
  let loading = false;
  let loaded = false;
  const rendering = (): Extension => (source ? [sourceChrome] : [liveMarkdown, liveTheme, syntaxHighlighting(highlight)]);
  const extensions = (text: string, notePath: string): Extension[] => [
    history(),
    drawSelection(),
    EditorView.lineWrapping,
    kEditorPhrases,
    search({ top: true }),
    highlightSelectionMatches(),
    language.of(markdownSupport()),
    keymap.of([...defaultKeymap, ...historyKeymap, ...searchKeymap, indentWithTab]),
    chrome,
    mode.of(rendering()),
    editable.of(EditorView.editable.of(true)),
    separator.of(EditorState.lineSeparator.of(lineSeparator(text))),
    path.of(notePathFacet.of(notePath)),
    added.of([...features]),
    EditorView.contentAttributes.of({ 'aria-label': '笔记内容', spellcheck: 'false', autocapitalize: 'off' }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged && !loading) hooks.changed();
    }),
    EditorView.domEventHandlers({
      paste(event) {
        const files = [...(event.clipboardData?.files ?? [])].filter((f) => f.type.startsWith('image/'));
        if (files.length > 0) {
          event.preventDefault();
          hooks.pastedImages(files);
          return true;
        }
        if ((event.clipboardData?.getData('text/plain') ?? '') !== '') return false;
        event.preventDefault();
        hooks.pastedNothing();
        return true;
      },
    }),
  ];
  const view = new EditorView({ parent, state: EditorState.create({ doc: '', extensions: extensions('', '') }) });
  // The shown note's new text as one change of the old, mapped through the selection;
  // false when it is another note or its line breaks changed kind, which loads afresh.
  const updateInPlace = (text: string, notePath: string): boolean => {
    const state = view.state;
    if (state.facet(notePathFacet) !== notePath || state.facet(EditorState.lineSeparator) !== lineSeparator(text)) {
      return false;
    }
    // Compared line by line as the document splits them, so a position in these texts is
    // a position in the document even where a line break is two characters.
    const next = state.toText(text);
    const span = changedSpan(state.doc.toString(), next.toString());
    if (span === null) return true;
    view.dispatch({
      changes: { from: span.from, to: span.to, insert: next.slice(span.from, span.from + span.insert.length) },
      annotations: Transaction.addToHistory.of(false),
    });
    return true;
  };
  return {
    view,
    load(text, notePath) {
      loading = true;
      try {
        if (!(loaded && updateInPlace(text, notePath))) {
          view.setState(EditorState.create({ doc: text, extensions: extensions(text, notePath) }));
        }
        loaded = true;
      } finally {
        loading = false;
      }
    },
    // Joined with the note's own line break (the document's own text always joins with LF).
    text: () => view.state.sliceDoc(),
    sourceMode: () => source,
    setSourceMode(on) {
      source = on;
      view.dispatch({ effects: mode.reconfigure(rendering()) });
    },
    insertAtCursor(text) {
      const { from, to } = view.state.selection.main;
      view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from + text.length }, scrollIntoView: true });
    },
    placeCursorAt(x, y) {
      const pos = view.posAtCoords({ x, y });
      if (pos !== null) view.dispatch({ selection: { anchor: pos } });
    },
    setEditable(on) {
      view.dispatch({ effects: editable.reconfigure(EditorView.editable.of(on)) });
    },
    focus: () => view.focus(),
    addExtension(extension) {
      features.push(extension);
      // Before the first note there is nothing to redraw: loading a note builds its state
      // with every extension added so far.
      if (loaded) view.dispatch({ effects: added.reconfigure([...features]) });
    },
    async loadHtmlLanguage() {
      if (htmlTags) return;
      const { html } = await import('@codemirror/lang-html');
      htmlTags = html({ matchClosingTags: false });
      view.dispatch({ effects: language.reconfigure(markdownSupport()) });
    },
  };
}
