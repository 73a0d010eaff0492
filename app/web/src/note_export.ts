import type { AgentExport } from './agent_relay';
import type { Bridge } from './bridge';
import { errorText } from './bridge';
import { element } from './dom';
import type { ExportKind, ExportSource } from './note_exporters';
import type { PageHost } from './page_host';
import { addShortcut } from './shortcuts';
import { noteTitle } from './vault_paths';

// The note bar's "导出" menu. The renderers and their libraries are loaded on the first
// export, so they cost nothing at start-up.
const exporters = () => import('./note_exporters');

// An assistant's Word or PDF export, rendered by the same code as the menu's.
export async function exportForAgent(bridge: Bridge, vaultPath: string, request: AgentExport): Promise<void> {
  await (await exporters()).exportForAgent(bridge, vaultPath, request);
}

function currentSource(host: PageHost): ExportSource | null {
  const vaultPath = host.vaultPath();
  const note = host.currentNote();
  if (vaultPath === null || note === null) return null;
  return { vaultPath, notePath: note.path, title: noteTitle(note.relative), markdown: host.editor.text() };
}

interface MenuItem {
  id: string;
  label: string;
  run(source: ExportSource): Promise<string | null>;
}

function menuItems(host: PageHost): MenuItem[] {
  const file = (kind: ExportKind) => async (source: ExportSource) => (await exporters()).exportToFile(host.bridge, source, kind);
  return [
    { id: 'export-html', label: 'HTML 网页…', run: file('html') },
    { id: 'export-pdf', label: 'PDF 文档…', run: file('pdf') },
    { id: 'export-docx', label: 'Word 文档…', run: file('docx') },
    { id: 'export-text', label: '纯文本…', run: file('text') },
    { id: 'export-zip', label: 'ZIP 压缩包（含图片）…', run: file('zip') },
    {
      id: 'export-copy',
      label: '复制到剪贴板',
      run: async (source) => {
        await (await exporters()).copyToClipboard(host.bridge, source);
        return '剪贴板';
      },
    },
    {
      id: 'export-print',
      label: '打印…',
      run: async (source) => {
        await (await exporters()).printPreview(host.bridge, source);
        return null;
      },
    },
  ];
}

// The note bar's "导出" button and its menu: arrow keys move, Enter picks, Escape closes.
export function installNoteExport(host: PageHost): void {
  const button = element('button', { type: 'button', id: 'export-note', 'aria-haspopup': 'menu', 'aria-expanded': 'false', title: '导出 (Ctrl+Shift+E)' }, '导出');
  const menu = element('div', { class: 'export-menu', id: 'export-menu', role: 'menu', 'aria-label': '导出笔记', hidden: '' });
  let running = false;
  const close = (refocus: boolean) => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  };
  const open = () => {
    if (running) return;
    if (!currentSource(host)) {
      host.notices.error('没有打开的笔记', '无法导出');
      return;
    }
    const rect = button.getBoundingClientRect();
    menu.style.top = `${rect.bottom + 4}px`;
    menu.style.left = `${Math.max(8, rect.right - 220)}px`;
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    menu.querySelector<HTMLButtonElement>('[role=menuitem]')?.focus();
  };
  const pick = async (item: MenuItem) => {
    close(true);
    const source = currentSource(host);
    if (!source || running) return;
    running = true;
    button.disabled = true;
    button.textContent = '正在导出…';
    try {
      const written = await item.run(source);
      if (written !== null) host.notices.info(`已导出到 ${written}`);
    } catch (error) {
      host.notices.error(errorText(error), '导出失败');
    } finally {
      running = false;
      button.disabled = false;
      button.textContent = '导出';
    }
  };
  for (const item of menuItems(host)) {
    const entry = element('button', { type: 'button', role: 'menuitem', id: item.id, tabindex: '-1' }, item.label);
    entry.addEventListener('click', () => void pick(item));
    menu.append(entry);
  }
  menu.addEventListener('keydown', (event) => {
    const entries = Array.from(menu.querySelectorAll<HTMLButtonElement>('[role=menuitem]'));
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const move = (to: number) => entries[(to + entries.length) % entries.length]?.focus();
    if (event.key === 'ArrowDown') move(at + 1);
    else if (event.key === 'ArrowUp') move(at - 1);
    else if (event.key === 'Home') move(0);
    else if (event.key === 'End') move(entries.length - 1);
    else if (event.key === 'Escape' || event.key === 'Tab') close(event.key === 'Escape');
    else return;
    event.preventDefault();
  });
  menu.addEventListener('focusout', (event) => {
    if (!menu.contains(event.relatedTarget as Node | null) && event.relatedTarget !== button) close(false);
  });
  button.addEventListener('click', () => (menu.hidden ? open() : close(true)));
  button.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      open();
    }
  });
  document.body.append(menu);
  host.addNoteAction(button);
  addShortcut({ keys: 'Ctrl+Shift+E', label: '导出笔记', run: open });
}
