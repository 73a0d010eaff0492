// The way into the diagram dialog: a note-bar button and a shortcut. The dialog, its
// rules and its sanitiser load on first use, so they stay out of what every start parses.
import { errorText } from './bridge';
import { discardLeftoverCopies } from './diagram_leftovers';
import { element } from './dom';
import type { PageHost } from './page_host';
import { addShortcut } from './shortcuts';

async function openDialog(host: PageHost): Promise<void> {
  if (!host.currentNote()) {
    host.notices.info('请先打开一篇笔记，再生成架构图');
    return;
  }
  try {
    const { openDiagramDialog } = await import('./diagram_dialog');
    openDiagramDialog(host);
  } catch (error) {
    host.notices.error(errorText(error), '无法打开架构图');
  }
}

export function installDiagramDialog(host: PageHost): void {
  const button = element('button', { type: 'button', id: 'diagram-open', title: '生成架构图 (Ctrl+Shift+D)' }, '架构图');
  button.addEventListener('click', () => void openDialog(host));
  host.addNoteAction(button);
  addShortcut({ keys: 'Ctrl+Shift+D', label: '生成架构图', run: () => void openDialog(host) });
  host.on('vault-opened', () => {
    const vaultPath = host.vaultPath();
    if (vaultPath !== null) void discardLeftoverCopies(host.bridge, vaultPath).catch(() => {});
  });
}
