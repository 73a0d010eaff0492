import { errorText } from './bridge';
import { element } from './dom';
import { selectRange } from './editor_jump';
import type { PageHost } from './page_host';
import { noteTitle } from './vault_paths';
import { findMatch, highlightPieces, trimSpace } from './wiki_link_text';

// The vault search of the top bar: the program searches paths and texts; the page shows
// each hit with its snippet and the match marked, lets ↑/↓ pick one, Enter open it at the
// match and Esc close the list. Typing never waits for a search: queries are sent after a
// pause in typing, and an answer to an older query than the box holds is dropped.

const kLastQueryKey = 'quorvel.lastSearch';
const kPauseMs = 200;
const kLimit = 50;

export interface SearchHit {
  path: string;
  relative: string;
  snippet: string;
}

export function installVaultSearch(host: PageHost): void {
  const box = host.layout.search;
  const list = element('ul', { class: 'search-results', id: 'search-results', role: 'listbox', 'aria-label': '搜索结果', hidden: '' });
  box.after(list);
  box.setAttribute('role', 'combobox');
  box.setAttribute('aria-controls', 'search-results');
  box.setAttribute('aria-expanded', 'false');
  box.setAttribute('autocomplete', 'off');
  box.value = localStorage.getItem(kLastQueryKey) ?? '';

  let hits: SearchHit[] = [];
  let selected = -1;
  let asked = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  // The query whose hits the list shows.
  let shownQuery = '';

  const close = () => {
    list.hidden = true;
    box.setAttribute('aria-expanded', 'false');
  };
  const select = (index: number) => {
    selected = index;
    for (const [i, item] of [...list.children].entries()) {
      item.setAttribute('aria-selected', String(i === index));
      if (i === index) item.scrollIntoView({ block: 'nearest' });
    }
    if (index >= 0) box.setAttribute('aria-activedescendant', `search-hit-${index}`);
    else box.removeAttribute('aria-activedescendant');
  };
  const message = (text: string, kind: string) => {
    list.replaceChildren(element('li', { class: `search-message ${kind}`, role: 'presentation' }, text));
    list.hidden = false;
    box.setAttribute('aria-expanded', 'true');
  };

  const open = async (hit: SearchHit, query: string) => {
    close();
    await host.openNote(hit.path);
    if (host.currentNote()?.path !== hit.path) return;
    const view = host.editor.view;
    const found = findMatch(view.state.doc.toString(), query);
    if (found !== null) selectRange(view, found.from, found.to);
  };

  const show = (query: string, answer: SearchHit[]) => {
    hits = answer;
    shownQuery = query;
    list.dataset['query'] = query;
    if (answer.length === 0) {
      message(`没有找到“${query}”`, 'empty');
      selected = -1;
      return;
    }
    list.replaceChildren(
      ...answer.map((hit, index) => {
        const item = element('li', { class: 'search-hit', role: 'option', id: `search-hit-${index}`, 'aria-selected': 'false' });
        item.dataset['relative'] = hit.relative;
        const title = element('div', { class: 'search-hit-title' }, noteTitle(hit.relative));
        title.append(element('span', { class: 'search-hit-path' }, hit.relative));
        const snippet = element('div', { class: 'search-hit-snippet' });
        for (const piece of highlightPieces(hit.snippet, query)) {
          snippet.append(piece.match ? element('mark', {}, piece.text) : document.createTextNode(piece.text));
        }
        item.append(title, snippet);
        // Before the box loses focus and closes the list.
        item.addEventListener('mousedown', (event) => {
          event.preventDefault();
          void open(hit, query);
        });
        return item;
      }),
    );
    list.hidden = false;
    box.setAttribute('aria-expanded', 'true');
    select(0);
  };

  const search = async () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    const query = trimSpace(box.value);
    localStorage.setItem(kLastQueryKey, box.value);
    const vaultPath = host.vaultPath();
    const mine = ++asked;
    if (query === '' || vaultPath === null) {
      hits = [];
      shownQuery = '';
      close();
      return;
    }
    if (list.hidden || shownQuery !== query) message('正在搜索…', 'busy');
    performance.mark('qvl:search');
    let answer: SearchHit[];
    try {
      answer = await host.bridge.invoke('search_vault', { vaultPath, query, limit: kLimit });
    } catch (error) {
      if (mine === asked) message(errorText(error), 'error');
      return;
    }
    if (mine !== asked) return;
    // The box lost the focus meanwhile: its list went with it.
    if (document.activeElement !== box) return close();
    show(query, answer);
    performance.measure('qvl:search', 'qvl:search');
  };

  box.addEventListener('input', () => {
    if (timer !== null) clearTimeout(timer);
    // A query that no longer matches the list: an older answer must not be opened.
    asked++;
    timer = setTimeout(() => void search(), kPauseMs);
  });
  box.addEventListener('focus', () => {
    if (trimSpace(box.value) !== '') void search();
  });
  // A search still waiting for the pause is dropped with the list: it would show
  // "正在搜索…" under a box nobody types in.
  box.addEventListener('blur', () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    asked++;
    close();
  });
  box.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    const current = trimSpace(box.value);
    switch (event.key) {
      case 'ArrowDown':
      case 'ArrowUp': {
        if (current === '') return;
        event.preventDefault();
        if (list.hidden) {
          // The list closed by Esc comes back as it was; another query is searched.
          if (shownQuery === current && hits.length > 0) {
            list.hidden = false;
            box.setAttribute('aria-expanded', 'true');
          } else {
            void search();
          }
          return;
        }
        if (hits.length === 0) return;
        const step = event.key === 'ArrowDown' ? 1 : -1;
        select((selected + step + hits.length) % hits.length);
        break;
      }
      case 'Enter': {
        event.preventDefault();
        const hit = hits[selected];
        if (!list.hidden && shownQuery === current && hit) void open(hit, current);
        else void search();
        break;
      }
      case 'Escape':
        event.preventDefault();
        if (!list.hidden) close();
        else host.editor.focus();
        break;
    }
  });
  host.on('vault-opened', () => {
    hits = [];
    shownQuery = '';
    close();
  });
}
