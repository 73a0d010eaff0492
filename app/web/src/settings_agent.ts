import { errorText } from './bridge';
import { element } from './dom';
import { openHistory } from './agent_history';
import type { PageHost } from './page_host';

// The grant as the program shows it: the stored grant without its secret, plus where the
// launcher is and which configuration folder it must be given.
export interface AccessView {
  enabled: boolean;
  vaultPath: string;
  write: boolean;
  manage: boolean;
  export: boolean;
  imageDirectories: string[];
  externalDirectories: string[];
  exportDirectory: string;
  configDirectory: string;
  mcpPath: string;
  available: boolean;
}

// What an MCP client is given to start the launcher on this program's grant.
export function clientConfiguration(view: Pick<AccessView, 'mcpPath' | 'configDirectory'>): string {
  return JSON.stringify({ mcpServers: { quorvel: { command: view.mcpPath, args: ['--config-dir', view.configDirectory] } } }, null, 2);
}

// The grant to save from the panel's switches: the vault is always the one shown, and the
// fields the panel does not edit stay as they were.
export function accessToSave(view: AccessView, vaultPath: string | null): Record<string, unknown> {
  return {
    enabled: view.enabled,
    vaultPath: view.enabled ? vaultPath ?? view.vaultPath : view.vaultPath,
    write: view.write,
    manage: view.manage,
    export: view.export,
    imageDirectories: view.imageDirectories,
    externalDirectories: view.externalDirectories,
    exportDirectory: view.exportDirectory,
  };
}

function isAccessView(value: unknown): value is AccessView {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  return typeof v['enabled'] === 'boolean' && typeof v['configDirectory'] === 'string' && typeof v['mcpPath'] === 'string';
}

function switchRow(id: string, label: string, hint: string): { row: HTMLElement; input: HTMLInputElement } {
  const row = element('label', { class: 'setting-switch', for: id });
  const input = element('input', { type: 'checkbox', id });
  const text = element('span', { class: 'setting-label' }, label);
  row.append(input, text, element('span', { class: 'setting-hint muted' }, hint));
  return { row, input };
}

export function fillAgentPanel(panel: HTMLElement, host: PageHost): void {
  const status = element('p', { class: 'setting-status', role: 'status', id: 'agent-access-status' }, '正在读取…');
  panel.append(status);
  void (async () => {
    let view: AccessView;
    try {
      const loaded = await host.bridge.invoke('agent_load_access');
      if (!isAccessView(loaded)) throw '程序的回答无法识别';
      view = loaded;
    } catch (error) {
      status.textContent = `读取 AI 工具接入设置失败: ${errorText(error)}`;
      status.classList.add('error');
      return;
    }
    status.textContent = '';
    const enabled = switchRow('agent-enabled', '允许 AI 工具访问当前笔记库', '关闭后，AI 客户端的每次调用都会被拒绝');
    const write = switchRow('agent-write', '允许写入', '新建、修改笔记');
    const manage = switchRow('agent-manage', '允许整理', '移动、重命名、分类和批量计划（需同时允许写入）');
    const exporting = switchRow('agent-export', '允许导出', '把笔记导出为 Word 或 PDF 到下面的文件夹');
    enabled.input.checked = view.enabled;
    write.input.checked = view.write;
    manage.input.checked = view.manage;
    exporting.input.checked = view.export;

    const folderRow = element('div', { class: 'setting-row' });
    const folderText = element('span', { class: 'setting-path', id: 'agent-export-folder' }, view.exportDirectory || '未选择导出文件夹');
    const pickFolder = element('button', { type: 'button', id: 'agent-pick-export' }, '选择导出文件夹…');
    folderRow.append(element('span', { class: 'setting-label' }, '导出文件夹'), folderText, pickFolder);

    const vaultNote = element('p', { class: 'muted' }, `授权的笔记库：${host.vaultPath() ?? '（尚未打开笔记库）'}`);
    const configBlock = element('pre', { class: 'setting-code', id: 'agent-client-config' }, clientConfiguration(view));
    const copy = element('button', { type: 'button', id: 'agent-copy-config' }, '复制客户端配置');
    const missing = view.available ? null : element('p', { class: 'setting-status error' }, `未找到启动器 ${view.mcpPath}，请完成完整安装后再连接 AI 客户端`);

    const actions = element('div', { class: 'modal-actions' });
    const history = element('button', { type: 'button', id: 'agent-open-history' }, '操作历史…');
    const save = element('button', { type: 'button', class: 'primary', id: 'agent-save-access' }, '保存');
    actions.append(history, save);

    const sync = () => {
      const on = enabled.input.checked;
      // Without writing there is no managing: shown as the grant will be saved, and not
      // switched back on by itself when writing is.
      if (!write.input.checked) manage.input.checked = false;
      for (const input of [write.input, manage.input, exporting.input]) input.disabled = !on;
      manage.input.disabled = !on || !write.input.checked;
      pickFolder.disabled = !on || !exporting.input.checked;
    };
    for (const input of [enabled.input, write.input, manage.input, exporting.input]) input.addEventListener('change', sync);
    sync();

    pickFolder.addEventListener('click', async () => {
      try {
        const chosen = await host.bridge.invoke('plugin:dialog|open', { directory: true, title: '选择导出文件夹', defaultPath: view.exportDirectory || host.vaultPath() || '' });
        if (typeof chosen === 'string' && chosen !== '') {
          view.exportDirectory = chosen;
          folderText.textContent = chosen;
        }
      } catch (error) {
        host.notices.error(errorText(error));
      }
    });
    copy.addEventListener('click', async () => {
      try {
        await navigator.clipboard.writeText(configBlock.textContent ?? '');
        status.textContent = '已复制客户端配置';
      } catch {
        // Without clipboard access the text is selected for the user to copy.
        const range = document.createRange();
        range.selectNodeContents(configBlock);
        getSelection()?.removeAllRanges();
        getSelection()?.addRange(range);
        status.textContent = '请按 Ctrl+C 复制已选中的配置';
      }
    });
    history.addEventListener('click', () => void openHistory(host));
    save.addEventListener('click', async () => {
      view.enabled = enabled.input.checked;
      view.write = write.input.checked;
      view.manage = manage.input.checked && view.write;
      view.export = exporting.input.checked;
      status.classList.remove('error');
      status.textContent = '正在保存…';
      save.disabled = true;
      try {
        await host.bridge.invoke('agent_save_access', { config: accessToSave(view, host.vaultPath()) });
        status.textContent = view.enabled ? '已保存：AI 工具可以按上面的权限访问当前笔记库' : '已保存：AI 工具接入已关闭';
      } catch (error) {
        status.textContent = `保存失败: ${errorText(error)}`;
        status.classList.add('error');
      } finally {
        save.disabled = false;
      }
    });

    panel.append(enabled.row, write.row, manage.row, exporting.row, folderRow, vaultNote);
    if (missing) panel.append(missing);
    panel.append(element('p', { class: 'setting-label' }, 'AI 客户端配置（MCP）'), configBlock, copy, actions);
  })();
}
