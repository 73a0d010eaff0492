import { openModal } from './dialogs';
import { element } from './dom';
import type { PageHost } from './page_host';
import { fillAboutPanel } from './settings_about';
import { fillAgentPanel } from './settings_agent';
import { fillAiSettings } from './settings_ai';
import { fillWebDavPanel } from './settings_webdav';
import { allShortcuts } from './shortcuts';

// Fills a tab's panel when the settings open; a tab without one says it comes later.
type PanelFiller = (panel: HTMLElement, host: PageHost) => void;

const kPanels: Record<string, PanelFiller> = {
  agent: fillAgentPanel,
  ai: fillAiSettings,
  webdav: fillWebDavPanel,
  shortcuts: (panel) => {
    const table = element('table', { class: 'shortcut-table', id: 'shortcut-table' });
    for (const s of allShortcuts()) {
      const row = element('tr');
      row.append(element('td', {}, s.label), element('td', {}, ''));
      row.lastElementChild!.append(element('kbd', {}, s.keys));
      table.append(row);
    }
    panel.append(table);
  },
  about: fillAboutPanel,
};

const kTabs: Array<{ id: string; label: string }> = [
  { id: 'agent', label: 'AI 工具接入' },
  { id: 'ai', label: 'AI' },
  { id: 'webdav', label: 'WebDAV' },
  { id: 'shortcuts', label: '快捷键' },
  { id: 'about', label: '关于' },
];

// The settings window, on `tab` when given.
export function openSettings(host: PageHost, initialTab = 'agent'): void {
  if (document.getElementById('settings-dialog')) return;
  const modal = openModal('设置', 'settings-dialog', { className: 'settings', closeLabel: '关闭设置', plain: true });
  const tabs = element('div', { class: 'tabs', role: 'tablist' });
  const panels = element('div', { class: 'tab-panels' });
  const select = (id: string) => {
    for (const tab of tabs.querySelectorAll<HTMLElement>('[role=tab]')) {
      const on = tab.dataset['tab'] === id;
      tab.setAttribute('aria-selected', String(on));
      tab.tabIndex = on ? 0 : -1;
    }
    for (const panel of panels.querySelectorAll<HTMLElement>('[role=tabpanel]')) panel.hidden = panel.dataset['tab'] !== id;
  };
  for (const { id, label } of kTabs) {
    const tab = element('button', { type: 'button', role: 'tab', id: `settings-tab-${id}` }, label);
    tab.dataset['tab'] = id;
    tab.addEventListener('click', () => select(id));
    tabs.append(tab);
    const panel = element('section', { role: 'tabpanel', class: 'tab-panel', 'aria-labelledby': `settings-tab-${id}` });
    panel.dataset['tab'] = id;
    const fill = kPanels[id];
    if (fill) fill(panel, host);
    else panel.append(element('p', { class: 'muted' }, '此项设置将在后续版本中提供。'));
    panels.append(panel);
  }
  tabs.addEventListener('keydown', (event) => {
    if (event.key !== 'ArrowRight' && event.key !== 'ArrowLeft') return;
    const all = [...tabs.querySelectorAll<HTMLElement>('[role=tab]')];
    const at = all.findIndex((t) => t.getAttribute('aria-selected') === 'true');
    const next = all[(at + (event.key === 'ArrowRight' ? 1 : all.length - 1)) % all.length]!;
    select(next.dataset['tab']!);
    next.focus();
  });
  const body = element('div', { class: 'settings-body' });
  body.append(tabs, panels);
  modal.box.append(body);
  select(kTabs.some((t) => t.id === initialTab) ? initialTab : 'agent');
  tabs.querySelector<HTMLElement>('[aria-selected=true]')?.focus();
}
