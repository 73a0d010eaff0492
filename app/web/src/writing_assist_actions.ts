import { trimUnicode } from './ai_endpoint';
import type { AiAssistRequest, AssistAction } from './ai_commands';

// The writing-assist actions, what each sends and where its answer may go. No DOM here:
// the feature in writing_assist.ts shows these and applies what they decide.

export interface AssistActionEntry {
  action: AssistAction;
  label: string;
  description: string;
  takesInstruction: boolean;
  takesLanguage: boolean;
}

export const kAssistActions: AssistActionEntry[] = [
  { action: 'polish', label: '润色', description: '修正语病与标点，优化表达', takesInstruction: false, takesLanguage: false },
  { action: 'summarize', label: '摘要', description: '用要点总结笔记，追加到末尾', takesInstruction: false, takesLanguage: false },
  { action: 'translate', label: '翻译', description: '译为简体中文', takesInstruction: false, takesLanguage: true },
  { action: 'custom', label: '自定义', description: '按你的指令处理', takesInstruction: true, takesLanguage: false },
];

export function assistEntry(action: AssistAction): AssistActionEntry {
  return kAssistActions.find((a) => a.action === action)!;
}

// The native side's own default: the page sends a language only when it is another.
export const kDefaultTargetLanguage = '简体中文';

export interface AssistInput {
  markdown: string;
  selection: string;
  noteTitle: string;
  instruction?: string;
  targetLanguage?: string;
}

export function assistRequest(action: AssistAction, input: AssistInput): AiAssistRequest {
  const request: AiAssistRequest = { action, markdown: input.markdown };
  if (input.selection !== '') request.selection = input.selection;
  if (action === 'custom' && input.instruction !== undefined) request.instruction = input.instruction;
  if (action === 'translate' && input.targetLanguage !== undefined) {
    const language = trimUnicode(input.targetLanguage);
    if (language !== '' && language !== kDefaultTargetLanguage) request.targetLanguage = language;
  }
  if (input.noteTitle !== '') request.noteTitle = input.noteTitle;
  return request;
}

// Where an answer can go. "replace" takes the text the request was about: the selection,
// or the whole note for the actions that rewrite it; "insert" puts it at the cursor, or,
// for a summary, after the note's end under its own heading.
export type Placement = 'replace-selection' | 'replace-note' | 'at-cursor' | 'append-summary';

export function replacePlacement(action: AssistAction, hasSelection: boolean): Placement | null {
  if (hasSelection) return action === 'summarize' ? null : 'replace-selection';
  return action === 'polish' || action === 'translate' ? 'replace-note' : null;
}

export function insertPlacement(action: AssistAction): Placement {
  return action === 'summarize' ? 'append-summary' : 'at-cursor';
}

// What clicking without thinking does: the rewrite for the rewriting actions, else the insert.
export function primaryPlacement(action: AssistAction, hasSelection: boolean): Placement {
  if (action === 'custom') return hasSelection ? 'replace-selection' : 'at-cursor';
  return replacePlacement(action, hasSelection) ?? insertPlacement(action);
}

// The note as the request saw it.
export interface AssistTarget {
  notePath: string;
  doc: string;
  selection: string;
}

// The editor when the user clicks: the request's selection followed through the edits
// made while waiting (null when it is gone), and the cursor.
export interface EditorNow {
  notePath: string | null;
  doc: string;
  range: { from: number; to: number } | null;
  head: number;
}

export interface TextChange {
  from: number;
  to: number;
  insert: string;
}

// The change an answer makes, or the reason it cannot be made without losing what the
// user typed meanwhile.
export function planChange(placement: Placement, target: AssistTarget, now: EditorNow, content: string): TextChange | string {
  if (now.notePath !== target.notePath) return '已打开其他笔记，结果只能复制';
  switch (placement) {
    case 'replace-selection': {
      const range = now.range;
      if (range === null || now.doc.slice(range.from, range.to) !== target.selection) return '所选内容在等待期间已改动，无法替换；可以插入或复制';
      return { from: range.from, to: range.to, insert: content };
    }
    case 'replace-note':
      if (now.doc !== target.doc) return '笔记在等待期间已改动，无法替换全文；可以插入或复制';
      return { from: 0, to: now.doc.length, insert: content };
    case 'at-cursor':
      return { from: now.head, to: now.head, insert: content };
    case 'append-summary':
      return { from: now.doc.length, to: now.doc.length, insert: (now.doc === '' ? '## 摘要\n\n' : '\n\n---\n\n## 摘要\n\n') + content };
  }
}
