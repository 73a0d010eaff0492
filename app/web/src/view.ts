import type { StartupState } from './startup';

// The shell of the window: a title bar with the vault, a work area, a status line. The
// notes UI fills the work area.

const kTexts = {
  loading: '正在打开笔记库…',
  noVault: '尚未选择笔记库',
  vault: '笔记库',
  openedFiles: (n: number) => `待导入的文件：${n} 个`,
  failed: '启动失败',
  ready: '就绪',
};

function element<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string>, text?: string) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attrs)) node.setAttribute(name, value);
  if (text !== undefined) node.textContent = text;
  return node;
}

export interface View {
  showStartup(state: StartupState): void;
  report(text: string): void;
}

export function mountView(root: HTMLElement): View {
  root.replaceChildren();
  const header = element('header', { class: 'title-bar', role: 'banner' });
  const brand = element('h1', { class: 'brand' }, 'Quorvel');
  const vault = element('p', { class: 'vault', id: 'vault-path', 'aria-live': 'polite' }, kTexts.loading);
  header.append(brand, vault);
  const main = element('main', { class: 'work-area', id: 'work-area', tabindex: '-1', 'aria-label': kTexts.vault });
  const status = element('footer', { class: 'status-line', id: 'status', role: 'status' }, kTexts.loading);
  root.append(header, main, status);

  return {
    showStartup(state) {
      if (state.error !== null) {
        vault.textContent = kTexts.failed;
        status.textContent = state.error;
        status.classList.add('error');
        return;
      }
      const path = state.config?.vault_path ?? null;
      vault.textContent = path ?? kTexts.noVault;
      vault.title = path ?? '';
      main.dataset['vault'] = path ?? '';
      status.textContent = state.openedFiles.length > 0 ? kTexts.openedFiles(state.openedFiles.length) : kTexts.ready;
      status.classList.remove('error');
      main.focus();
    },
    report(text) {
      status.textContent = text;
      status.classList.add('error');
    },
  };
}
