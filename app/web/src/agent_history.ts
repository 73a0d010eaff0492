import { errorText } from './bridge';
import { splitFault } from './fault_text';
import { confirmAction, openModal } from './dialogs';
import { element } from './dom';
import type { PageHost } from './page_host';
import { addShortcut } from './shortcuts';

// One record of the assistant's operation history, newest first as the program lists them.
export interface OperationItem {
  id: string;
  operation: string;
  status: string;
  paths: string[];
  directories: unknown[];
  // When the record last changed state, in milliseconds since the Unix epoch; null when
  // the program did not say.
  time: number | null;
}

const kOperationNames: Record<string, string> = {
  create_note: '新建笔记',
  patch_note: '修改笔记',
  write_note: '改写笔记',
  append_note: '追加内容',
  insert_image: '插入图片',
  create_folder: '新建分类',
  apply_changes: '批量修改',
  batch: '批量修改',
  move_note: '移动笔记',
  rename_note: '重命名笔记',
  delete_note: '删除笔记',
  save_current_note: '保存编辑器中的笔记',
  restore: '恢复',
};

const kStatusNames: Record<string, string> = {
  committed: '已完成',
  planned: '待确认',
  pending: '进行中',
  rolled_back: '已撤回',
};

export const operationName = (operation: string): string => kOperationNames[operation] ?? '其他操作';

// A refused restore as the person reads it: the program's refusal for unsaved changes is
// written for an assistant (it names the tool to call).
export function restoreFailure(text: string): string {
  if (splitFault(text).code === 'UNSAVED_CHANGES') return '编辑器中有未保存的修改，请先保存笔记（Ctrl+S）再恢复';
  return text;
}

// What a restore of `item` undoes, said plainly before the person agrees to it.
export function restoreQuestion(item: OperationItem): string {
  const where = pathSummary(item.paths, 10);
  const undo =
    item.operation === 'save_current_note'
      ? `恢复会把 ${where} 改回 AI 助手这次保存之前的内容：这次保存写入的全部文字都会撤销，包括你自己在编辑器中输入、随之一起保存的内容。`
      : `撤销这次“${operationName(item.operation)}”，把 ${where} 恢复到操作之前？`;
  return `${undo}恢复本身也会记入历史，可以再次恢复。`;
}

const twoDigits = (n: number): string => String(n).padStart(2, '0');

// The user's local time as a Chinese user reads a timestamp: "2026-12-16 09:30:05".
export function operationTime(time: number | null): string {
  const at = new Date(time ?? Number.NaN);
  if (Number.isNaN(at.getTime())) return '时间未知';
  const date = `${at.getFullYear()}-${twoDigits(at.getMonth() + 1)}-${twoDigits(at.getDate())}`;
  return `${date} ${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}:${twoDigits(at.getSeconds())}`;
}
export const statusName = (status: string): string => kStatusNames[status] ?? status;

// Only a committed operation has an inverse to commit.
export const canRestore = (item: OperationItem): boolean => item.status === 'committed';

// Every record the program holds, as it lists them. A plan never applied stays listed as
// 待确认 however old: the program keeps it, and the assistant can still apply it.
export function readOperations(value: unknown): OperationItem[] {
  if (typeof value !== 'object' || value === null) return [];
  const list = (value as Record<string, unknown>)['operations'];
  if (!Array.isArray(list)) return [];
  return list.flatMap((entry): OperationItem[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const e = entry as Record<string, unknown>;
    if (typeof e['id'] !== 'string') return [];
    return [{
      id: e['id'],
      operation: typeof e['operation'] === 'string' ? e['operation'] : '',
      status: typeof e['status'] === 'string' ? e['status'] : '',
      // The vault's own hidden files (the order file) are no notes the person changed.
      paths: Array.isArray(e['paths']) ? e['paths'].filter((p): p is string => typeof p === 'string' && !p.split('/').some((part) => part.startsWith('.'))) : [],
      directories: Array.isArray(e['directories']) ? e['directories'] : [],
      time: typeof e['time'] === 'number' ? e['time'] : null,
    }];
  });
}

// A record's paths without repeats, in their order, shortened to what a row can show.
export function pathSummary(paths: string[], limit = 3): string {
  const unique = [...new Set(paths)];
  if (unique.length === 0) return '（无笔记）';
  const shown = unique.slice(0, limit).join('、');
  return unique.length > limit ? `${shown} 等 ${unique.length} 项` : shown;
}

export async function openHistory(host: PageHost): Promise<void> {
  if (document.getElementById('history-dialog')) return;
  const modal = openModal('AI 操作历史', 'history-dialog', { className: 'history', closeLabel: '关闭操作历史', plain: true });
  const box = modal.box;
  const close = box.querySelector<HTMLButtonElement>('.icon-button')!;
  const status = element('p', { class: 'setting-status', role: 'status', id: 'history-status' }, '正在读取…');
  const list = element('ol', { class: 'history-list', id: 'history-list' });
  box.append(status, list);
  close.focus();

  const load = async () => {
    let items: OperationItem[];
    try {
      items = readOperations(await host.bridge.invoke('agent_history'));
    } catch (error) {
      status.textContent = `读取操作历史失败: ${errorText(error)}`;
      status.classList.add('error');
      return;
    }
    status.classList.remove('error');
    status.textContent = items.length === 0 ? 'AI 助手在这个笔记库中还没有操作记录' : `最近 ${items.length} 项操作（最新的在前）`;
    list.replaceChildren();
    for (const item of items) {
      const row = element('li', { class: 'history-item' });
      row.dataset['operationId'] = item.id;
      const when = element('time', { class: 'history-time' }, operationTime(item.time));
      const at = new Date(item.time ?? Number.NaN);
      if (!Number.isNaN(at.getTime())) when.setAttribute('datetime', at.toISOString());
      const what = element('span', { class: 'history-operation', title: operationName(item.operation) }, operationName(item.operation));
      const state = element('span', { class: `history-status ${item.status}` }, statusName(item.status));
      const where = element('span', { class: 'history-paths', title: [...new Set(item.paths)].join('\n') }, pathSummary(item.paths));
      row.append(when, what, state, where);
      if (canRestore(item)) {
        const restore = element('button', { type: 'button', class: 'history-restore' }, '恢复');
        restore.setAttribute('aria-label', `恢复“${operationName(item.operation)}：${pathSummary(item.paths)}”之前的状态`);
        restore.addEventListener('click', async () => {
          const sure = await confirmAction('恢复操作', restoreQuestion(item), '恢复');
          if (!sure) return;
          restore.disabled = true;
          status.textContent = '正在恢复…';
          try {
            await host.bridge.invoke('agent_restore', { operationId: item.id });
            host.notices.info(`已恢复“${operationName(item.operation)}”之前的状态`);
          } catch (error) {
            host.notices.error(restoreFailure(errorText(error)), '恢复失败');
          }
          // The tree already followed in the restore's "finish"; a second refresh here
          // would rewrite the order file and so refuse the restore of this restore.
          await load();
          // The row and its button were drawn anew: the focus stays in the panel, so Esc
          // still closes it.
          if (!box.contains(document.activeElement)) close.focus();
        });
        row.append(restore);
      }
      list.append(row);
    }
  };
  await load();
}

export function installHistory(host: PageHost): void {
  addShortcut({ keys: 'Ctrl+Shift+H', label: 'AI 操作历史', run: () => void openHistory(host) });
}
