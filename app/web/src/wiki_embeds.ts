import { type EditorState, type Extension, type Range, StateField } from '@codemirror/state';
import { Decoration, type DecorationSet, EditorView, WidgetType } from '@codemirror/view';

import { errorText } from './bridge';
import type { CommandArgs } from './commands';
import { element } from './dom';
import type { PageHost } from './page_host';
import { followLink } from './wiki_links';
import { trimStart, wikiLinksIn } from './wiki_link_text';

// Embeds "![[note]]" and "![[note#heading]]" shown below their line with the text the
// program answers for them. The page owns their refresh: every 30 s and after a save, so
// an embed follows changes of the embedded note made anywhere.

const kRefreshMs = 30_000;

// The Markdown renderer and the sanitiser load with the first embed, not with every start.
let renderer: Promise<typeof import('./embed_html')> | null = null;
const embedHtml = () => (renderer ??= import('./embed_html'));

interface EmbedAnswer {
  failed: boolean;
  // The embedded note, for its images; null when it is not found.
  notePath: string | null;
  text: string;
}

interface EmbedEntry {
  target: string;
  heading: string | null;
  shown: Set<HTMLElement>;
  // The last answer, to redraw only what changed.
  answer: EmbedAnswer | null;
  loading: boolean;
}

class EmbedStore {
  private readonly entries = new Map<string, EmbedEntry>();

  constructor(private readonly host: PageHost) {}

  attach(key: string, target: string, heading: string | null, box: HTMLElement): void {
    let entry = this.entries.get(key);
    if (!entry) {
      entry = { target, heading, shown: new Set(), answer: null, loading: false };
      this.entries.set(key, entry);
    }
    entry.shown.add(box);
    if (entry.answer !== null) void this.draw(entry, box);
    if (!entry.loading) void this.load(entry);
  }

  detach(key: string, box: HTMLElement): void {
    const entry = this.entries.get(key);
    if (!entry) return;
    entry.shown.delete(box);
    if (entry.shown.size === 0) this.entries.delete(key);
  }

  refresh(): void {
    for (const entry of this.entries.values()) if (!entry.loading) void this.load(entry);
  }

  private async load(entry: EmbedEntry): Promise<void> {
    const vaultPath = this.host.vaultPath();
    if (vaultPath === null) return;
    entry.loading = true;
    let answer: string;
    let notePath: string | null = null;
    let failed = false;
    try {
      const args: CommandArgs<'read_wiki_embed'> = { vaultPath, target: entry.target };
      if (entry.heading !== null) args.headingPath = entry.heading;
      answer = await this.host.bridge.invoke('read_wiki_embed', args);
      const note = await this.host.bridge.invoke('resolve_wiki_target', { vaultPath, target: entry.target }).catch(() => null);
      notePath = note?.path ?? null;
    } catch (error) {
      answer = errorText(error);
      failed = true;
    } finally {
      entry.loading = false;
    }
    const last = entry.answer;
    if (last !== null && last.failed === failed && last.notePath === notePath && last.text === answer) return;
    entry.answer = { failed, notePath, text: answer };
    await embedHtml();
    for (const box of entry.shown) await this.draw(entry, box);
    this.host.editor.view.requestMeasure();
  }

  private async draw(entry: EmbedEntry, box: HTMLElement): Promise<void> {
    if (entry.answer === null) return;
    const { failed, notePath, text } = entry.answer;
    const { renderEmbedHtml } = await embedHtml();
    const body = box.querySelector<HTMLElement>('.cm-embed-body')!;
    box.classList.toggle('failed', failed);
    box.dataset['state'] = failed ? 'failed' : 'shown';
    if (failed) body.replaceChildren(element('span', { class: 'cm-embed-error' }, text));
    else body.replaceChildren(renderEmbedHtml(text, notePath));
  }
}

class EmbedWidget extends WidgetType {
  constructor(readonly store: EmbedStore, readonly host: PageHost, readonly target: string, readonly heading: string | null) {
    super();
  }
  get key(): string {
    return `${this.target}\u0000${this.heading ?? ''}`;
  }
  override eq(other: EmbedWidget) {
    return other.key === this.key;
  }
  toDOM() {
    const box = element('div', { class: 'cm-embed', 'data-state': 'loading' });
    box.dataset['target'] = this.target;
    const title = element('button', { type: 'button', class: 'cm-embed-title', title: '打开嵌入的笔记' }, this.heading ? `${this.target} › ${this.heading}` : this.target);
    title.addEventListener('click', () => void followLink(this.host, { target: this.target, heading: this.heading }));
    const body = element('div', { class: 'cm-embed-body' }, '正在载入…');
    body.addEventListener('click', (event) => {
      const anchor = (event.target as Element | null)?.closest('a');
      if (!anchor) return;
      event.preventDefault();
      const url = anchor.dataset['url'];
      if (url) this.host.bridge.invoke('plugin:opener|open_url', { url }).catch((error) => this.host.notices.error(errorText(error)));
    });
    box.append(title, body);
    this.store.attach(this.key, this.target, this.heading, box);
    return box;
  }
  override destroy(dom: HTMLElement) {
    this.store.detach(this.key, dom);
  }
  override ignoreEvent() {
    return true;
  }
}

function embedDecorations(state: EditorState, store: EmbedStore, host: PageHost): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  let fenced = false;
  let from = 0;
  // One pass over the lines: a large note is scanned on every change.
  for (const text of state.doc.iterLines()) {
    const to = from + text.length;
    if (text.includes('```') && trimStart(text).startsWith('```')) fenced = !fenced;
    else if (!fenced && text.includes('![[')) {
      for (const link of wikiLinksIn(text)) {
        if (!link.embed) continue;
        const widget = new EmbedWidget(store, host, link.target, link.heading);
        ranges.push(Decoration.widget({ widget, block: true, side: 1 }).range(to));
      }
    }
    from = to + 1;
  }
  return Decoration.set(ranges, true);
}

export function installWikiEmbeds(host: PageHost): void {
  const store = new EmbedStore(host);
  const field = StateField.define<DecorationSet>({
    create: (state) => embedDecorations(state, store, host),
    update: (value, transaction) => (transaction.docChanged ? embedDecorations(transaction.state, store, host) : value),
    provide: (f) => EditorView.decorations.from(f),
  });
  const extension: Extension = field;
  host.editor.addExtension(extension);
  host.on('note-saved', () => store.refresh());
  host.on('files-changed', () => store.refresh());
  setInterval(() => store.refresh(), kRefreshMs);
}
