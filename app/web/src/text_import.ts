import { aiAssist, loadAiConfig } from './ai_commands';
import { trimUnicode } from './ai_endpoint';
import { type Bridge, errorText } from './bridge';

// An outside plain-text file becomes a Markdown note: the AI assistant, when it is set up,
// gives the text headings, paragraphs and lists; otherwise, or when it fails, the note
// holds the text as it is. The note is a copy: it stays tied to nothing outside.

export const kTidyInstruction =
  '把用户提供的纯文本整理成一篇结构清晰的 Markdown 笔记：按内容加上标题、段落和列表，' +
  '保留原文的全部信息和原有措辞，不增删事实。只输出整理后的 Markdown。';

export function isPlainTextName(path: string): boolean {
  return /\.txt$/i.test(path);
}

export interface TextNote {
  markdown: string;
  // What the person is told about how the note was made.
  told: string;
}

export async function noteFromText(bridge: Bridge, text: string, title: string, busy: (text: string) => void): Promise<TextNote> {
  let settings;
  try {
    settings = await loadAiConfig(bridge);
  } catch (error) {
    return { markdown: text, told: `未能读取 AI 设置，已按原文导入: ${errorText(error)}` };
  }
  if (!settings.enabled || !settings.hasApiKey) {
    return { markdown: text, told: '未启用 AI 功能（或未配置 API Key），已按原文导入' };
  }
  busy(`AI 整理“${title}”处理中…`);
  try {
    const answer = await aiAssist(bridge, { action: 'custom', markdown: text, instruction: kTidyInstruction, noteTitle: title }, `import-${Date.now()}`);
    const markdown = trimUnicode(answer.content);
    if (markdown === '') return { markdown: text, told: 'AI 没有给出内容，已按原文导入' };
    return { markdown: `${markdown}\n`, told: `已由 AI 整理为 Markdown（模型：${answer.model}）` };
  } catch (error) {
    return { markdown: text, told: `AI 整理失败，已按原文导入: ${errorText(error)}` };
  }
}
