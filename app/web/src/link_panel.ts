import { errorText } from './bridge';
import { element } from './dom';
import { jumpToLine } from './editor_jump';
import type { PageHost } from './page_host';
import { joinVault } from './vault_paths';
import { followLink } from './wiki_links';
import { outlineItemLine } from './wiki_link_text';

// The side panel of the open note: its outline (a click jumps there), the notes it links
// to and the notes that link to it. It follows the note shown and every save, and drops an
// answer that arrives for a note no longer shown.

interface ResolvedLink {
  raw: string;
  target: string;
  label: string | null;
  embed: boolean;
  heading: string | null;
  resolved: boolean;
  path: string | null;
  relative: string | null;
  title: string | null;
}

export interface NoteLinkContext {
  relative: string;
  outgoing: ResolvedLink[];
  backlinks: ResolvedLink[];
}

export interface OutlineItem {
  kind: 'heading' | 'list';
  depth: number;
  text: string;
}

interface PanelParts {
  outline: HTMLUListElement;
  outgoing: HTMLUListElement;
  backlinks: HTMLUListElement;
  outgoingCount: HTMLElement;
  backlinkCount: HTMLElement;
}

function section(panel: HTMLElement, title: string, id: string): { list: HTMLUListElement; count: HTMLElement } {
  const heading = element('h2', { class: 'link-panel-title' }, title);
  const count = element('span', { class: 'link-panel-count' });
  heading.append(count);
  const list = element('ul', { class: 'link-panel-list', id, 'aria-label': title });
  panel.append(heading, list);
  return { list, count };
}

function mountPanel(root: HTMLElement): PanelParts {
  const panel = element('div', { class: 'link-panel', id: 'link-panel' });
  const outline = section(panel, '大纲', 'outline-list');
  const outgoing = section(panel, '出链', 'outgoing-list');
  const backlinks = section(panel, '反向链接', 'backlink-list');
  root.append(panel);
  return {
    outline: outline.list,
    outgoing: outgoing.list,
    backlinks: backlinks.list,
    outgoingCount: outgoing.count,
    backlinkCount: backlinks.count,
  };
}

function row(text: string, attrs: Record<string, string>, run: () => void): HTMLLIElement {
  const item = element('li');
  const button = element('button', { type: 'button', class: 'link-panel-entry', ...attrs }, text);
  // Through the style object: the page's policy refuses style attributes.
  const depth = Number(attrs['data-depth'] ?? 0);
  if (depth > 0) button.style.paddingLeft = `${0.4 + depth * 0.8}rem`;
  button.addEventListener('click', run);
  item.append(button);
  return item;
}

function empty(list: HTMLUListElement, text: string): void {
  list.replaceChildren(element('li', { class: 'link-panel-empty muted' }, text));
}

function linkText(link: ResolvedLink): string {
  const name = link.title ?? link.target;
  return link.heading ? `${name} › ${link.heading}` : name;
}

export function installLinkPanel(host: PageHost): void {
  const parts = mountPanel(host.layout.sidePanel);
  let generation = 0;

  const showOutline = (items: OutlineItem[]) => {
    if (items.length === 0) return empty(parts.outline, '没有标题');
    parts.outline.replaceChildren(
      ...items.map((item, index) =>
        row(item.text, { 'data-depth': String(item.depth), 'data-kind': item.kind }, () => {
          const view = host.editor.view;
          const line = outlineItemLine(view.state.doc.toString(), item, index);
          if (line === null) host.notices.info(`笔记中已没有“${item.text}”`);
          else jumpToLine(view, line);
        }),
      ),
    );
  };

  const showLinks = (context: NoteLinkContext) => {
    // A note linked and embedded, or linked twice, is one entry.
    const seen = new Set<string>();
    const outgoing = context.outgoing.filter((link) => {
      const key = `${link.target}\u0000${link.heading ?? ''}`;
      return !seen.has(key) && seen.add(key);
    });
    parts.outgoingCount.textContent = ` ${outgoing.length}`;
    parts.backlinkCount.textContent = ` ${context.backlinks.length}`;
    if (outgoing.length === 0) empty(parts.outgoing, '没有链接到其他笔记');
    else
      parts.outgoing.replaceChildren(
        ...outgoing.map((link) =>
          row(
            linkText(link),
            { class: `link-panel-entry${link.resolved ? '' : ' unresolved'}`, title: link.resolved ? link.relative ?? '' : `“${link.target}”不存在，点击可新建`, 'data-relative': link.relative ?? '' },
            () => void followLink(host, link),
          ),
        ),
      );
    const vaultPath = host.vaultPath();
    if (context.backlinks.length === 0 || vaultPath === null) empty(parts.backlinks, '没有笔记链接到这里');
    else
      parts.backlinks.replaceChildren(
        ...context.backlinks.map((link) =>
          row(link.title ?? link.target, { title: link.relative ?? '', 'data-relative': link.relative ?? '' }, () => {
            if (link.relative !== null) void host.openNote(joinVault(vaultPath, link.relative));
          }),
        ),
      );
  };

  const refresh = async () => {
    const mine = ++generation;
    const vaultPath = host.vaultPath();
    const note = host.currentNote();
    if (vaultPath === null || note === null) {
      for (const list of [parts.outline, parts.outgoing, parts.backlinks]) list.replaceChildren();
      parts.outgoingCount.textContent = parts.backlinkCount.textContent = '';
      return;
    }
    const [outline, context] = await Promise.all([
      host.bridge.invoke('list_note_outline', { vaultPath, target: note.relative }).catch((error) => errorText(error)),
      host.bridge.invoke('get_note_link_context', { vaultPath, relativePath: note.relative }).catch((error) => errorText(error)),
    ]);
    if (mine !== generation) return;
    if (typeof outline === 'string') empty(parts.outline, outline);
    else showOutline(outline);
    if (typeof context === 'string') {
      empty(parts.outgoing, context);
      parts.backlinks.replaceChildren();
    } else {
      showLinks(context);
    }
    host.layout.sidePanel.dataset['shownFor'] = note.relative;
  };

  for (const event of ['vault-opened', 'note-opened', 'note-saved', 'files-changed'] as const) host.on(event, () => void refresh());
}
