import type { Bridge } from './bridge';
import { errorText } from './bridge';
import { splitFault } from './fault_text';

// The page's side of an AI tool call: the program asks the editor before, during and
// after a tool runs ("qvl-agent-request"), and waits for an answer through
// `agent_frontend_reply`. Every request is answered, a refusal included, so the assistant
// never waits out the program's time limit for nothing.

export const kAgentRequestEvent = 'qvl-agent-request';
// The program could not open its AI channel because of its socket folder; the text says why.
export const kAgentChannelFailedEvent = 'qvl-agent-channel-failed';

export interface AgentRequest {
  id: string;
  kind: string;
  name: string;
  args: unknown;
  value: unknown;
}

// What the editor shows when a request arrives.
export interface EditorSnapshot {
  vault: string;
  absolutePath: string;
  relative: string;
  content: string;
  dirty: boolean;
  // The selected text; empty when nothing is selected.
  selection: string;
}

// What an "export" request asks the page to render and where it writes the file.
export interface AgentExport {
  format: 'docx' | 'pdf';
  // The program's temporary file beside the output; the program gives it its name.
  destination: string;
  notePath: string;
  markdown: string;
  title: string;
}

export interface RelayHost {
  // Null while no vault is shown; the note fields are empty while no note is open.
  snapshot(): EditorSnapshot | null;
  // Saves the open note for the assistant, through the page's own save queue, and
  // answers what the program answered.
  saveForAgent(generation: string): Promise<unknown>;
  // After a tool that succeeded: the tree and the open note follow the disk.
  toolFinished(name: string, result: unknown): Promise<void>;
  busy(running: boolean): void;
  // Renders a Word or PDF export with the page's own exporters and writes it.
  exportNote(request: AgentExport): Promise<void>;
}

export type RelayAnswer = { ok: true; value?: unknown } | { ok: false; error: { code: string; message: string } };

export const kUnsavedChanges = 'UNSAVED_CHANGES';
export const kUnsavedText = '编辑器中有未保存的修改，请先调用 save_current_note 保存后重新读取';
export const kNoNoteOpen = '编辑器中没有打开的笔记';
export const kNoteSwitched = '当前笔记已切换，拒绝保存';
export const kExportFormatRefused = '编辑器只导出 docx 或 pdf';
export const kExportIncomplete = '导出请求缺少目标文件或笔记';

// Where a tool's moves took the note at `relative`, from the commit result's `moves`
// (old vault-relative path to new); null when the result did not move it.
export function movedNotePath(result: unknown, relative: string): string | null {
  const moves = member(result, 'moves');
  if (typeof moves !== 'object' || moves === null || relative === '') return null;
  const plain = (path: string) => path.replaceAll('\\', '/');
  const wanted = plain(relative);
  for (const [from, to] of Object.entries(moves as Record<string, unknown>)) {
    if (typeof to === 'string' && to !== '' && plain(from) === wanted) return plain(to);
  }
  return null;
}

export function isAgentRequest(payload: unknown): payload is AgentRequest {
  if (typeof payload !== 'object' || payload === null) return false;
  const p = payload as Record<string, unknown>;
  return typeof p['id'] === 'string' && typeof p['kind'] === 'string' && typeof p['name'] === 'string';
}

function refuse(code: string, message: string): RelayAnswer {
  return { ok: false, error: { code, message } };
}

// A failure text of a command ("CODE: message") as the program's fault object.
function refusalOf(error: unknown): RelayAnswer {
  const text = errorText(error);
  const { code, detail } = splitFault(text);
  return code !== null ? refuse(code, detail) : refuse('APP_UNAVAILABLE', text);
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;
}

function text(value: unknown, key: string): string {
  const found = member(value, key);
  return typeof found === 'string' ? found : '';
}

async function answerExport(request: AgentRequest, host: RelayHost): Promise<RelayAnswer> {
  const format = member(request.args, 'format');
  if (format !== 'docx' && format !== 'pdf') return refuse('INVALID_ARGUMENT', kExportFormatRefused);
  const destination = text(request.value, 'destination');
  const notePath = text(request.value, 'notePath');
  if (!destination.startsWith('/') || notePath === '') return refuse('INVALID_ARGUMENT', kExportIncomplete);
  try {
    await host.exportNote({ format, destination, notePath, markdown: text(request.value, 'markdown'), title: text(request.value, 'title') });
  } catch (error) {
    const failure = errorText(error);
    const { code, detail } = splitFault(failure);
    return code !== null ? refuse(code, detail) : refuse('EXPORT_ERROR', failure);
  }
  return { ok: true, value: { path: destination, format } };
}

// The tools the program named as only reading, in their "prepare"; whether a tool reads
// depends on its name alone, and its "finish" does not say it again.
const readingTools = new Set<string>();

// The answer to one request, from what the editor shows now.
export async function answerAgentRequest(request: AgentRequest, host: RelayHost): Promise<RelayAnswer> {
  const shown = host.snapshot();
  switch (request.kind) {
    case 'prepare': {
      if (!shown) return refuse('APP_UNAVAILABLE', '笔记库尚未打开');
      // The program says whether the tool only reads: such a tool may run while the editor
      // holds unsaved text, since "read_note" of that very note answers the editor's text.
      const readOnly = member(request.value, 'readOnly') === true;
      if (readOnly) readingTools.add(request.name);
      if (shown.dirty && !readOnly) return refuse(kUnsavedChanges, kUnsavedText);
      host.busy(true);
      return {
        ok: true,
        value: { vault: shown.vault, currentRelative: shown.relative, dirty: shown.dirty, content: shown.content },
      };
    }
    case 'finish': {
      host.busy(false);
      // A tool that only read changed nothing the page shows: no tree or links to redo.
      const changed = member(request.value, 'ok') === true && !readingTools.has(request.name);
      if (changed) await host.toolFinished(request.name, member(request.value, 'result'));
      return { ok: true };
    }
    case 'context': {
      if (!shown || shown.absolutePath === '') return refuse('APP_UNAVAILABLE', kNoNoteOpen);
      return {
        ok: true,
        value: {
          vault: shown.vault,
          absolutePath: shown.absolutePath,
          relative: shown.relative,
          content: shown.content,
          dirty: shown.dirty,
          selection: shown.selection,
        },
      };
    }
    case 'save': {
      if (!shown || shown.absolutePath === '') return refuse('APP_UNAVAILABLE', kNoNoteOpen);
      if (member(request.value, 'expectedPath') !== shown.absolutePath) return refuse('CONTEXT_CHANGED', kNoteSwitched);
      const generation = member(request.value, 'generation');
      if (typeof generation !== 'string') return refuse('INVALID_ARGUMENT', '缺少授权代号');
      try {
        return { ok: true, value: await host.saveForAgent(generation) };
      } catch (error) {
        return refusalOf(error);
      }
    }
    case 'export':
      return answerExport(request, host);
    default:
      return refuse('INVALID_ARGUMENT', `未知的编辑器请求: ${request.kind}`);
  }
}

// Answers every request of the program for the lifetime of the page.
export function installAgentRelay(bridge: Bridge, host: RelayHost, report: (text: string) => void): void {
  bridge.listen<unknown>(kAgentRequestEvent, (payload) => {
    if (!isAgentRequest(payload)) return;
    void answerAgentRequest(payload, host)
      .catch((error): RelayAnswer => refusalOf(error))
      .then((response) => bridge.invoke('agent_frontend_reply', { id: payload.id, response }))
      .catch((error) => report(`回复 AI 请求失败: ${errorText(error)}`));
  });
}

// Tells the person when the program runs without its AI channel because of the socket folder.
export function reportAgentChannelFailure(bridge: Bridge, report: (text: string) => void): void {
  bridge.listen<unknown>(kAgentChannelFailedEvent, (payload) => {
    if (typeof payload === 'string') report(payload);
  });
}
