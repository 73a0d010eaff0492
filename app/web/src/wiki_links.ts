import { autocompletion, type Completion, type CompletionContext, type CompletionResult } from '@codemirror/autocomplete';
import { EditorView } from '@codemirror/view';

import { errorText } from './bridge';
import { choose } from './dialogs';
import { jumpToLine } from './editor_jump';
import type { PageHost } from './page_host';
import { addShortcut } from './shortcuts';
import { type LinkTyping, type WikiLink, filterHeadings, headingLine, linkTypingAt, wikiLinkAt } from './wiki_link_text';

// Wiki links in the editor: "[[" offers the vault's notes, "[[note#" the note's headings;
// a click on a link (Ctrl-click in source mode) opens what it names.

export interface ResolvedNote {
  path: string;
  relative: string;
  title: string;
}

export interface HeadingItem {
  level: number;
  text: string;
}

// Closes the link unless the text after the cursor already does.
function closing(view: EditorView, at: number): string {
  return view.state.sliceDoc(at, at + 2) === ']]' ? '' : ']]';
}

async function completeLink(host: PageHost, context: CompletionContext): Promise<CompletionResult | null> {
  const vaultPath = host.vaultPath();
  if (vaultPath === null) return null;
  const line = context.state.doc.lineAt(context.pos);
  const typing: LinkTyping | null = linkTypingAt(line.text.slice(0, context.pos - line.from));
  if (typing === null) return null;
  const from = line.from + typing.from;
  let options: Completion[];
  try {
    if (typing.kind === 'note') {
      const notes = await host.bridge.invoke('list_wiki_link_suggestions', { vaultPath, query: typing.query });
      options = notes.map((note) => ({
        label: note,
        type: 'text',
        apply: (view, _completion, start, end) => {
          const insert = `${note}${closing(view, end)}`;
          view.dispatch({ changes: { from: start, to: end, insert }, selection: { anchor: start + note.length + 2 } });
        },
      }));
    } else {
      const headings = await host.bridge.invoke('list_note_headings', { vaultPath, target: typing.note });
      options = filterHeadings(headings, typing.query).map((h) => ({
        label: h.text,
        detail: `H${h.level}`,
        type: 'text',
        apply: (view, _completion, start, end) => {
          const insert = `${h.text}${closing(view, end)}`;
          view.dispatch({ changes: { from: start, to: end, insert }, selection: { anchor: start + h.text.length + 2 } });
        },
      }));
    }
  } catch {
    // A note being typed that does not exist yet has no headings: nothing to offer.
    return null;
  }
  if (context.aborted) return null;
  // The program already chose and ordered the notes: the editor must not filter again.
  return { from, options, filter: false };
}

// A link's target with the ".md" a note file needs.
function noteFileFor(target: string): string {
  const bare = target.replace(/\\/g, '/').replace(/^\/+/, '').replace(/(\.md)+$/i, '');
  return `${bare}.md`;
}

async function offerToCreate(host: PageHost, target: string): Promise<string | null> {
  const file = noteFileFor(target);
  const agreed = await choose(
    '笔记不存在',
    `链接指向的笔记“${target}”不存在。要新建“${file}”吗？`,
    [
      { label: '取消', value: false },
      { label: '新建笔记', value: true, primary: true },
    ],
    false,
    'create-link-dialog',
  );
  if (!agreed) return null;
  try {
    return await host.createNote(file);
  } catch (error) {
    host.notices.error(errorText(error), '未能新建笔记');
    return null;
  }
}

// Opens the note a link names, at its heading when it names one; a missing note is
// offered for creation.
export async function followLink(host: PageHost, link: Pick<WikiLink, 'target' | 'heading'>): Promise<void> {
  const vaultPath = host.vaultPath();
  if (vaultPath === null) return;
  let note: ResolvedNote | null;
  try {
    note = await host.bridge.invoke('resolve_wiki_target', { vaultPath, target: link.target });
  } catch (error) {
    host.notices.error(errorText(error), '未能打开链接');
    return;
  }
  let path = note?.path ?? null;
  if (path === null) {
    path = await offerToCreate(host, link.target);
    if (path === null) return;
  } else {
    await host.openNote(path);
  }
  if (host.currentNote()?.path !== path) return;
  if (link.heading === null) return;
  const view = host.editor.view;
  const line = headingLine(view.state.doc.toString(), link.heading);
  if (line === null) host.notices.info(`笔记中没有标题“${link.heading}”`);
  else jumpToLine(view, line);
}

function linkClicks(host: PageHost) {
  return EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.button !== 0) return false;
      const modified = event.ctrlKey || event.metaKey;
      if (host.editor.sourceMode() ? !modified : event.shiftKey || event.altKey) return false;
      // The rendered link itself when there is one: the editor's map of line heights can
      // lag behind an embed that just grew, the element under the pointer cannot.
      const shown = event.target instanceof Element ? event.target.closest('.cm-live-wikilink') : null;
      const pos = shown ? Math.min(view.posAtDOM(shown, 0) + 1, view.state.doc.length) : view.posAtCoords({ x: event.clientX, y: event.clientY }, false);
      const line = view.state.doc.lineAt(pos);
      const link = wikiLinkAt(line.text, pos - line.from);
      // The link's very edges belong to the text beside it: a click there edits.
      if (link === null || pos - line.from === link.to) return false;
      event.preventDefault();
      void followLink(host, link);
      return true;
    },
  });
}

export function installWikiLinks(host: PageHost): void {
  host.editor.addExtension([
    autocompletion({ override: [(context) => completeLink(host, context)], icons: false }),
    linkClicks(host),
  ]);
  addShortcut({
    keys: 'Ctrl+Shift+O',
    label: '打开光标处的 Wiki 链接',
    run() {
      const { state } = host.editor.view;
      const pos = state.selection.main.head;
      const line = state.doc.lineAt(pos);
      const link = wikiLinkAt(line.text, pos - line.from);
      if (link !== null) void followLink(host, link);
    },
  });
}
