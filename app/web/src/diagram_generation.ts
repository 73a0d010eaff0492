// A diagram made and stored: the source text by mode, the specification from the AI or by
// rules, the renderer's run ("vorrin") or the AI's HTML page ("diagram-design"), and the
// files in the vault with their record in the index.
import { errorText, type Bridge } from './bridge';
import {
  adjustForEmbedding,
  analyseNote,
  extractHtml,
  extractJsonObject,
  htmlDiagramType,
  kMissingHtmlRetry,
  missingQualityMarks,
  qualityRepairText,
} from './diagram_answers';
import { diagramFolderRelative, kCopyPending, withRecord, type DiagramRecord } from './diagram_index';
import { changeIndex } from './diagram_index_file';
import type { DiagramPrefs } from './diagram_prefs';
import { htmlInstruction, noteSummary, requestText, structureInstruction, type DiagramMode, type DiagramSource, type RelatedNote } from './diagram_prompts';
import { rulesSpec } from './diagram_rules';
import { sanitizeDiagramHtml } from './diagram_sanitize';
import { checkSpec, completeAiSpec, finishSpec, specHash, specJsonText, type DiagramSpec } from './diagram_spec';
import type { NoteRef } from './page_host';
import { joinVault, noteTitle, parentOf } from './vault_paths';

export class DiagramFailure extends Error {}

// Says what the generation does now; `cancelled` is asked between the steps, so a
// cancelled run neither stores nor shows anything.
export interface Progress {
  step(text: string): void;
  cancelled(): boolean;
}

export class DiagramCancelled extends Error {}

function checkpoint(progress: Progress): void {
  if (progress.cancelled()) throw new DiagramCancelled('已取消');
}

// What the user names in the dialog: the mode, and the notes of the multi-note mode.
export interface SourceRequest {
  mode: DiagramMode;
  note: NoteRef;
  noteText: string;
  selection: string;
  chosen: NoteRef[];
}

const kTitleOf = (relative: string) => noteTitle(relative).replace(/\.markdown$/i, '');

async function readNote(bridge: Bridge, path: string): Promise<string | null> {
  try {
    return await bridge.invoke('read_file', { path });
  } catch {
    return null;
  }
}

export const kNothingSelected = '没有选中文字：请先在笔记中选中要生成架构图的内容，或把范围改为“全文”';

export async function gatherSource(bridge: Bridge, vaultPath: string, request: SourceRequest): Promise<DiagramSource> {
  const title = kTitleOf(request.note.relative);
  if (request.mode === 'selection') {
    // Never the whole note in its place: the person asked for a part of it.
    if (request.selection.trim() === '') throw kNothingSelected;
    return { mode: 'selection', text: request.selection, title, related: [] };
  }
  if (request.mode === 'multi-note' && request.chosen.length > 0) {
    const parts: string[] = [];
    const related: RelatedNote[] = [];
    for (const note of request.chosen) {
      const text = await readNote(bridge, note.path);
      if (text === null) continue;
      const t = kTitleOf(note.relative);
      parts.push(`# ${t}\n${text}`);
      related.push({ title: t, summary: noteSummary(text), relative: note.relative });
    }
    if (parts.length > 0) return { mode: 'multi-note', text: parts.join('\n\n---\n\n'), title: related[0]!.title, related };
  }
  if (request.mode === 'wiki-center') {
    const context = await bridge.invoke('get_note_link_context', {
      vaultPath,
      relativePath: request.note.relative,
    });
    const seen = new Set<string>([request.note.relative]);
    const linked: string[] = [];
    for (const entry of [...(context.outgoing ?? []), ...(context.backlinks ?? [])]) {
      const relative = entry.relative;
      if (typeof relative !== 'string' || seen.has(relative)) continue;
      seen.add(relative);
      linked.push(relative);
      if (linked.length === 4) break;
    }
    const parts = [`# ${title}\n${noteSummary(request.noteText)}\n\n${request.noteText}`];
    const related: RelatedNote[] = [];
    for (const relative of linked) {
      const text = await readNote(bridge, joinVault(vaultPath, relative));
      if (text === null) continue;
      const t = kTitleOf(relative);
      const summary = noteSummary(text);
      parts.push(`# ${t}\n${summary}\n\n${text}`);
      related.push({ title: t, summary, relative });
    }
    return { mode: 'wiki-center', text: parts.join('\n\n---\n\n'), title, related, centerTitle: title };
  }
  return { mode: 'full-note', text: request.noteText, title, related: [] };
}

async function aiReady(bridge: Bridge): Promise<boolean> {
  const config = await bridge.invoke('load_ai_config');
  return config.enabled === true && config.hasApiKey === true;
}

async function assist(bridge: Bridge, source: DiagramSource, instruction: string, maxTokens?: number): Promise<string> {
  const request: Record<string, unknown> = {
    action: 'architecture_diagram_spec',
    markdown: requestText(source),
    noteTitle: source.title,
    instruction,
  };
  if (maxTokens !== undefined) request['maxTokens'] = maxTokens;
  const answer = await bridge.invoke('ai_assist', { request });
  return answer.content;
}

// The specification for the "vorrin" engine: from the AI when asked for and possible,
// else by rules where the preferences allow it.
export async function specFor(bridge: Bridge, source: DiagramSource, prefs: DiagramPrefs, byRules: boolean, progress: Progress): Promise<DiagramSpec> {
  const rules = () => rulesSpec(source.text, source.title, prefs.signature);
  if (byRules || !prefs.useAiSpec) return rules();
  if (!(await aiReady(bridge))) {
    if (prefs.allowRulesFallback) return rules();
    throw new DiagramFailure('未配置 AI：请在设置中启用 AI 并填写 API Key，或开启「规则兜底」。');
  }
  let content: string;
  try {
    content = await assist(bridge, source, structureInstruction(source));
  } catch (error) {
    if (prefs.allowRulesFallback) return rules();
    throw new DiagramFailure(`架构图结构生成失败：${errorText(error)}`);
  }
  checkpoint(progress);
  const answer = extractJsonObject(content);
  if (!answer) {
    if (prefs.allowRulesFallback) return rules();
    throw new DiagramFailure('AI 未返回有效 JSON，请重试或开启规则兜底。');
  }
  const spec = finishSpec(completeAiSpec(answer, source.title, prefs.signature));
  const problems = checkSpec(spec);
  if (problems.length === 0) return spec;
  if (prefs.allowRulesFallback) return rules();
  throw new DiagramFailure(`AI 返回的结构无效（${problems.join('；')}），请重试或开启规则兜底。`);
}

export interface StoredDiagram {
  record: DiagramRecord;
  // What the note receives when the user inserts the diagram: a reference beside the note.
  insertReference: string | null;
  // The renderer's still image, copied into the note's images when the user inserts it
  // with the animation turned off.
  stillPath?: string;
  html?: string;
  imagePath?: string;
}

function updateIndex(bridge: Bridge, vaultPath: string, record: DiagramRecord): Promise<void> {
  return changeIndex(bridge, vaultPath, (records) => withRecord(records, record)).catch((error) => {
    throw new DiagramFailure(errorText(error));
  });
}

const vaultRelativeOf = (noteRelative: string, reference: string) => {
  const folder = parentOf(noteRelative);
  return folder === '' ? reference : `${folder}/${reference}`;
};

async function copyOutput(bridge: Bridge, from: string, to: string): Promise<void> {
  const data = await bridge.invoke('read_binary_file', { path: from });
  await bridge.invoke('write_binary_file', { path: to, data: Uint8Array.from(data) });
}

export async function renderVorrin(bridge: Bridge, vaultPath: string, note: NoteRef, spec: DiagramSpec, prefs: DiagramPrefs, progress: Progress): Promise<StoredDiagram> {
  const finished = finishSpec(spec);
  const specText = specJsonText(finished);
  progress.step('正在渲染…');
  const result = await bridge.invoke('render_vorrin_diagram', {
    request: { specPath: null, specJson: specText, outDir: null, basename: 'architecture-diagram' },
  });
  checkpoint(progress);
  progress.step('正在保存…');
  const ms = Date.now();
  const folder = diagramFolderRelative(note.relative, ms);
  const file = (name: string) => `${folder}/${name}`;
  await bridge.invoke('write_file', { path: joinVault(vaultPath, file('spec.json')), content: specText, vaultPath });
  await copyOutput(bridge, result.gif, joinVault(vaultPath, file('architecture-diagram.gif')));
  await copyOutput(bridge, result.png, joinVault(vaultPath, file('architecture-diagram.png')));
  await copyOutput(bridge, result.excalidraw, joinVault(vaultPath, file('architecture-diagram.excalidraw')));
  const gifReference = await bridge.invoke('copy_image_to_vault', {
    vaultPath,
    sourcePath: joinVault(vaultPath, file('architecture-diagram.gif')),
    noteRelative: note.relative,
  });
  const record: DiagramRecord = {
    id: String(ms),
    createdAt: ms,
    noteRelative: note.relative,
    renderEngine: 'vorrin',
    specRelative: file('spec.json'),
    gifRelative: file('architecture-diagram.gif'),
    pngRelative: file('architecture-diagram.png'),
    excalidrawRelative: file('architecture-diagram.excalidraw'),
    assetsGifRelative: vaultRelativeOf(note.relative, gifReference),
    [kCopyPending]: true,
    specHash: specHash(specText),
  };
  await updateIndex(bridge, vaultPath, record);
  return {
    record,
    insertReference: gifReference,
    stillPath: joinVault(vaultPath, file('architecture-diagram.png')),
    imagePath: joinVault(vaultPath, file(prefs.animateGif ? 'architecture-diagram.gif' : 'architecture-diagram.png')),
  };
}

// The AI's page for the "diagram-design" engine: at most two requests, the second to ask
// again for HTML or for the marks the first one lacked.
export async function designHtml(bridge: Bridge, source: DiagramSource, prefs: DiagramPrefs, progress: Progress): Promise<{ html: string; diagramType: string }> {
  if (!(await aiReady(bridge))) throw new DiagramFailure('架构图生成需要 AI：请在「设置 → AI」中启用并配置 API Key。');
  const analysis = analyseNote(source.text);
  const instruction = htmlInstruction(source, analysis, prefs.signature);
  const request = async (text: string) => {
    try {
      return await assist(bridge, source, text, 16384);
    } catch (error) {
      throw new DiagramFailure(`架构图生成失败：${errorText(error)}`);
    }
  };
  progress.step('正在请 AI 绘制架构图…');
  const first = extractHtml(await request(instruction));
  checkpoint(progress);
  let html: string;
  if (first === null) {
    progress.step('AI 未返回页面，正在重试…');
    const second = extractHtml(await request(instruction + kMissingHtmlRetry));
    checkpoint(progress);
    if (second === null) throw new DiagramFailure('AI 未返回有效 HTML，请重试。');
    html = adjustForEmbedding(second);
  } else {
    html = adjustForEmbedding(first);
    const missing = missingQualityMarks(html);
    if (missing.length > 2) {
      progress.step('页面不完整，正在请 AI 补全…');
      const second = extractHtml(await request(instruction + qualityRepairText(missing)));
      checkpoint(progress);
      // An answer without a page keeps the first one rather than losing it.
      if (second !== null) html = adjustForEmbedding(second);
    }
  }
  return { html, diagramType: htmlDiagramType(html, analysis.suggested) };
}

export async function storeDesign(
  bridge: Bridge,
  vaultPath: string,
  note: NoteRef,
  aiHtml: string,
  diagramType: string,
  preview: (html: string) => Promise<Uint8Array | null>,
): Promise<StoredDiagram> {
  const html = sanitizeDiagramHtml(aiHtml);
  const ms = Date.now();
  const folder = diagramFolderRelative(note.relative, ms);
  const htmlRelative = `${folder}/diagram.html`;
  await bridge.invoke('write_file', { path: joinVault(vaultPath, htmlRelative), content: html, vaultPath });
  const record: DiagramRecord = {
    id: String(ms),
    createdAt: ms,
    noteRelative: note.relative,
    renderEngine: 'diagram-design',
    htmlRelative,
    diagramType,
    specHash: specHash(html),
  };
  await updateIndex(bridge, vaultPath, record);
  let insertReference: string | null = null;
  const png = await preview(html).catch(() => null);
  if (png) {
    const pngRelative = `${folder}/diagram-preview.png`;
    await bridge.invoke('write_binary_file', { path: joinVault(vaultPath, pngRelative), data: png });
    insertReference = await bridge.invoke('copy_image_to_vault', {
      vaultPath,
      sourcePath: joinVault(vaultPath, pngRelative),
      noteRelative: note.relative,
    });
    record['pngRelative'] = pngRelative;
    record['assetsPreviewRelative'] = vaultRelativeOf(note.relative, insertReference);
    record[kCopyPending] = true;
    await updateIndex(bridge, vaultPath, record);
  }
  return { record, insertReference, html };
}
