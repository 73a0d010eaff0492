import { StateEffect, StateField } from '@codemirror/state';

import { aiAssist, cancelAiRequest, loadAiConfig, type AssistAction } from './ai_commands';
import { trimUnicode } from './ai_endpoint';
import { describeAiFailure } from './ai_error_class';
import { errorText } from './bridge';
import { choose, openModal } from './dialogs';
import { element } from './dom';
import type { PageHost } from './page_host';
import { openSettings } from './settings_dialog';
import { addShortcut } from './shortcuts';
import {
  assistEntry, assistRequest, insertPlacement, kAssistActions, kDefaultTargetLanguage, planChange, primaryPlacement, replacePlacement,
  type AssistTarget, type Placement,
} from './writing_assist_actions';

// The request's selection, followed through the edits the user makes while the answer is
// awaited, so "替换所选" replaces what was sent and nothing typed around it.
const trackRange = StateEffect.define<{ from: number; to: number } | null>();
const trackedRange = StateField.define<{ from: number; to: number } | null>({
  create: () => null,
  update(range, tr) {
    for (const effect of tr.effects) if (effect.is(trackRange)) return effect.value;
    if (range === null || !tr.docChanged) return range;
    const from = tr.changes.mapPos(range.from, 1);
    const to = Math.max(from, tr.changes.mapPos(range.to, -1));
    return { from, to };
  },
});

const kShortcutKeys = 'Ctrl+J';
// The language last translated into, offered again the next time.
const kTargetLanguageKey = 'quorvel.ai.targetLanguage';

function noteTitle(relative: string): string {
  const name = relative.slice(relative.lastIndexOf('/') + 1);
  return name.replace(/\.md$/i, '');
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = element('textarea', { class: 'visually-hidden', 'aria-hidden': 'true' });
    area.value = text;
    document.body.append(area);
    area.select();
    const done = document.execCommand('copy');
    area.remove();
    return done;
  }
}

export function installWritingAssist(host: PageHost): void {
  host.editor.addExtension(trackedRange);
  // Stands for the request being awaited; a cancel or a newer request makes the answer
  // of an older one land nowhere.
  let running: { id: number; cancel: () => void } | null = null;
  let nextId = 1;

  const offerSettings = async (title: string, text: string, id: string) => {
    const choice = await choose(title, text, [
      { label: '关闭', value: 'close' },
      { label: '打开 AI 设置', value: 'settings', primary: true },
    ], 'close', id);
    if (choice === 'settings') openSettings(host, 'ai');
  };

  const showProgress = (label: string, cancel: () => void) => {
    const box = element('div', { class: 'ai-progress', id: 'ai-assist-progress', role: 'status' });
    box.append(element('span', { class: 'ai-spinner', 'aria-hidden': 'true' }), element('span', {}, `AI ${label}处理中…`));
    const stop = element('button', { type: 'button', id: 'ai-assist-cancel' }, '取消');
    stop.addEventListener('click', cancel);
    box.append(stop);
    document.body.append(box);
    return () => box.remove();
  };

  const showResult = (action: AssistAction, target: AssistTarget, content: string, model: string) => {
    const entry = assistEntry(action);
    const close = () => {
      modal.close();
      host.editor.focus();
    };
    const modal = openModal(`AI ${entry.label}结果`, 'ai-result-dialog', { className: 'ai-result-box', cancel: close });
    const text = element('pre', { class: 'ai-result-text', id: 'ai-result-text', tabindex: '0' });
    // The answer is shown as text: nothing of it is read as HTML.
    text.textContent = content;
    const note = element('p', { class: 'ai-result-note', id: 'ai-result-note', role: 'status' });
    modal.body.append(text, element('p', { class: 'muted' }, `模型：${model}`), note);
    const row = element('div', { class: 'modal-actions' });
    const primary = primaryPlacement(action, target.selection !== '');
    const apply = (placement: Placement) => {
      const view = host.editor.view;
      const change = planChange(placement, target, {
        notePath: host.currentNote()?.path ?? null,
        doc: view.state.doc.toString(),
        range: view.state.field(trackedRange, false) ?? null,
        head: view.state.selection.main.head,
      }, content);
      if (typeof change === 'string') {
        note.textContent = change;
        return;
      }
      view.dispatch({
        changes: change,
        selection: { anchor: change.from + change.insert.length },
        effects: trackRange.of(null),
        scrollIntoView: true,
        userEvent: 'input.ai',
      });
      modal.close();
      host.editor.focus();
    };
    const button = (label: string, id: string, placement: Placement | null, run: () => void) => {
      const b = element('button', { type: 'button', id, class: placement !== null && placement === primary ? 'primary' : '' }, label);
      b.addEventListener('click', run);
      row.append(b);
      return b;
    };
    const replace = replacePlacement(action, target.selection !== '');
    const insert = insertPlacement(action);
    button(insert === 'append-summary' ? '插入到末尾' : '插入', 'ai-insert', insert, () => apply(insert));
    if (replace !== null) button(replace === 'replace-note' ? '替换全文' : '替换所选', 'ai-replace', replace, () => apply(replace));
    button('复制', 'ai-copy', null, async () => {
      note.textContent = (await copyText(content)) ? '已复制到剪贴板' : '无法复制，请手动选择文本复制';
    });
    button('关闭', 'ai-close', null, close);
    modal.body.append(row);
    (row.querySelector<HTMLElement>('button.primary') ?? row.querySelector('button'))?.focus();
  };

  const run = async (action: AssistAction, options: { instruction?: string; targetLanguage?: string }) => {
    const note = host.currentNote();
    if (note === null) {
      host.notices.info('请先打开一篇笔记');
      return;
    }
    const view = host.editor.view;
    const { from, to } = view.state.selection.main;
    const target: AssistTarget = { notePath: note.path, doc: view.state.doc.toString(), selection: view.state.sliceDoc(from, to) };
    view.dispatch({ effects: trackRange.of(from < to ? { from, to } : null) });
    const request = assistRequest(action, {
      markdown: target.doc,
      selection: target.selection,
      noteTitle: noteTitle(note.relative),
      ...options,
    });
    const id = nextId++;
    // Unique across page loads too: the program keeps a cancel until its request comes.
    const requestId = `assist-${Date.now()}-${id}`;
    let hide = () => {};
    const cancelled = new Promise<'cancelled'>((resolve) => {
      running = {
        id,
        cancel: () => {
          hide();
          running = null;
          host.editor.focus();
          // The request's transfer ends too, so it holds no thread of the program.
          cancelAiRequest(host.bridge, requestId).catch(() => {});
          resolve('cancelled');
        },
      };
    });
    const label = assistEntry(action).label;
    hide = showProgress(label, () => running?.id === id && running.cancel());
    // Only the request still awaited may show anything; the progress goes first.
    const settle = () => {
      if (running?.id !== id) return false;
      hide();
      running = null;
      return true;
    };
    let answer;
    try {
      answer = await Promise.race([aiAssist(host.bridge, request, requestId), cancelled]);
    } catch (error) {
      if (!settle()) return;
      const failure = describeAiFailure(errorText(error));
      if (failure.kind === 'NOT_CONFIGURED') await offerSettings('AI 请求失败', failure.text, 'ai-error-dialog');
      else await choose('AI 请求失败', failure.text, [{ label: '关闭', value: true, primary: true }], true, 'ai-error-dialog');
      return;
    }
    if (answer === 'cancelled' || !settle()) return;
    showResult(action, target, trimUnicode(answer.content), answer.model);
  };

  const openMenu = async () => {
    if (running !== null) {
      host.notices.info('AI 正在处理上一个请求，可先取消');
      return;
    }
    if (host.currentNote() === null) {
      host.notices.info('请先打开一篇笔记');
      return;
    }
    let settings;
    try {
      settings = await loadAiConfig(host.bridge);
    } catch (error) {
      await offerSettings('AI 请求失败', describeAiFailure(errorText(error)).text, 'ai-error-dialog');
      return;
    }
    if (!settings.enabled) return offerSettings('AI 写作助手', '请先在设置中启用 AI 功能', 'ai-setup-dialog');
    if (!settings.hasApiKey) return offerSettings('AI 写作助手', '请先在设置中配置 API Key', 'ai-setup-dialog');
    if (document.querySelector('.modal-backdrop')) return;

    const { from, to } = host.editor.view.state.selection.main;
    const modal = openModal('AI 写作助手', 'ai-assist-menu', { className: 'ai-menu' });
    modal.body.append(element('p', { class: 'muted', id: 'ai-assist-scope' }, from < to ? `将处理所选文本（${[...host.editor.view.state.sliceDoc(from, to)].length} 字）` : '将处理整篇笔记'));
    const instruction = element('input', { type: 'text', class: 'modal-input', id: 'ai-instruction', placeholder: '例如：改写成更正式的语气', 'aria-label': '自定义指令' });
    const language = element('input', { type: 'text', class: 'modal-input', id: 'ai-target-language', 'aria-label': '目标语言' });
    language.value = localStorage.getItem(kTargetLanguageKey) || kDefaultTargetLanguage;
    const hint = element('p', { class: 'ai-result-note', id: 'ai-menu-note', role: 'status' });
    const list = element('div', { class: 'ai-actions' });
    const pick = (action: AssistAction) => {
      const options: { instruction?: string; targetLanguage?: string } = {};
      if (action === 'custom') {
        if (instruction.value.trim() === '') {
          hint.textContent = '请先输入自定义指令';
          instruction.focus();
          return;
        }
        options.instruction = instruction.value;
      }
      if (action === 'translate') {
        options.targetLanguage = language.value;
        localStorage.setItem(kTargetLanguageKey, language.value.trim());
      }
      modal.close();
      void run(action, options);
    };
    for (const entry of kAssistActions) {
      const item = element('div', { class: 'ai-action' });
      const b = element('button', { type: 'button', id: `ai-action-${entry.action}`, class: 'ai-action-button' }, entry.label);
      b.addEventListener('click', () => pick(entry.action));
      item.append(b, element('span', { class: 'muted' }, entry.description));
      if (entry.takesLanguage) item.append(language);
      if (entry.takesInstruction) item.append(instruction);
      list.append(item);
    }
    instruction.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        pick('custom');
      }
    });
    const describeLanguage = () => {
      const entry = list.querySelector('#ai-action-translate + span');
      const value = language.value.trim();
      if (entry) entry.textContent = `译为${value === '' ? kDefaultTargetLanguage : value}`;
    };
    language.addEventListener('input', describeLanguage);
    describeLanguage();
    const row = element('div', { class: 'modal-actions' });
    const cancel = element('button', { type: 'button', id: 'ai-menu-close' }, '取消');
    cancel.addEventListener('click', () => modal.close());
    row.append(cancel);
    modal.body.append(list, hint, row);
    list.querySelector<HTMLElement>('button')?.focus();
  };

  const open = element('button', { type: 'button', id: 'ai-assist-button', title: `AI 写作助手 (${kShortcutKeys})` }, 'AI 助手');
  open.addEventListener('click', () => void openMenu());
  host.addNoteAction(open);
  addShortcut({ keys: kShortcutKeys, label: 'AI 写作助手', run: () => void openMenu() });
}
