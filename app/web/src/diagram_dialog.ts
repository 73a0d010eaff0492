// The architecture-diagram dialog: the note's text (or a selection, a note with its wiki
// links, several notes) made into a diagram by one of two engines, stored in the vault and
// shown. The dialog does not hold the editor: typing goes on while the AI works.
import { errorText } from './bridge';
import { asOwnBlock } from './block_insert';
import { discardUnusedCopy, generatedHere, keepCopy } from './diagram_leftovers';
import { diagramPreviewPng } from './diagram_preview';
import {
  DiagramCancelled,
  designHtml,
  gatherSource,
  renderVorrin,
  specFor,
  storeDesign,
  type Progress,
  type StoredDiagram,
} from './diagram_generation';
import { loadDiagramPrefs, saveDiagramPrefs, type DiagramPrefs, type RenderEngine } from './diagram_prefs';
import type { DiagramMode } from './diagram_prompts';
import { diagramTypeLabel, specJsonText, type DiagramSpec } from './diagram_spec';
import { element } from './dom';
import type { PageHost } from './page_host';
import { assetUrl, noteTitle } from './vault_paths';

const kModes: Array<[DiagramMode, string]> = [
  ['full-note', '全文'],
  ['selection', '选区'],
  ['wiki-center', '双链关系'],
  ['multi-note', '多篇笔记'],
];

const kEngines: Array<[RenderEngine, string]> = [
  ['diagram-design', 'diagram-design（AI 绘制图页）'],
  ['vorrin', 'vorrin（动图渲染）'],
];

function markdownTarget(reference: string): string {
  return reference.split('/').map((part) => encodeURIComponent(part).replace(/%2F/gi, '/')).join('/');
}

function labelled(text: string, control: HTMLElement): HTMLLabelElement {
  const label = element('label', { class: 'diagram-field' });
  label.append(element('span', {}, text), control);
  return label;
}

function checkbox(id: string, text: string, checked: boolean, change: (on: boolean) => void): HTMLLabelElement {
  const input = element('input', { type: 'checkbox', id });
  input.checked = checked;
  input.addEventListener('change', () => change(input.checked));
  const label = element('label', { class: 'diagram-check', for: id });
  label.append(input, document.createTextNode(text));
  return label;
}

class DiagramDialog {
  private readonly prefs: DiagramPrefs = loadDiagramPrefs();
  private readonly box: HTMLElement;
  private readonly progress: HTMLElement;
  private readonly failure: HTMLElement;
  private readonly preview: HTMLElement;
  private readonly specText: HTMLTextAreaElement;
  private readonly specRow: HTMLElement;
  private readonly notesList: HTMLElement;
  private readonly insert: HTMLButtonElement;
  private readonly cancel: HTMLButtonElement;
  private readonly actions: HTMLButtonElement[] = [];
  private mode: DiagramMode = 'full-note';
  private run = 0;
  private running = false;
  private result: StoredDiagram | null = null;
  // The vault the shown result was stored in, and whether a note took its image in.
  private resultVault = '';
  private resultTaken = false;
  private readonly previous: HTMLElement | null;

  constructor(private readonly host: PageHost, private readonly closed: () => void) {
    this.previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    this.box = element('section', { class: 'diagram-dialog', id: 'diagram-dialog', role: 'dialog', 'aria-modal': 'false', 'aria-labelledby': 'diagram-dialog-title' });
    const header = element('div', { class: 'diagram-header' });
    header.append(element('h2', { class: 'modal-title', id: 'diagram-dialog-title' }, '生成架构图'));
    const close = element('button', { type: 'button', class: 'icon-button', id: 'diagram-close', 'aria-label': '关闭架构图' }, '×');
    close.addEventListener('click', () => this.close());
    header.append(close);
    this.box.append(header, element('p', { class: 'muted diagram-hint' }, '根据笔记内容智能分析并自动生成架构图；支持全文、选区、双链关系与多篇笔记模式'));

    const mode = element('select', { id: 'diagram-mode' });
    for (const [value, text] of kModes) mode.append(new Option(text, value));
    mode.addEventListener('change', () => {
      this.mode = mode.value as DiagramMode;
      this.notesList.hidden = this.mode !== 'multi-note';
    });
    const engine = element('select', { id: 'diagram-engine' });
    for (const [value, text] of kEngines) engine.append(new Option(text, value));
    engine.value = this.prefs.renderEngine;
    engine.addEventListener('change', () => {
      this.prefs.renderEngine = engine.value as RenderEngine;
      this.savePrefs();
    });
    const signature = element('input', { type: 'text', id: 'diagram-signature' });
    signature.value = this.prefs.signature;
    signature.addEventListener('change', () => {
      if (signature.value.trim() !== '') this.prefs.signature = signature.value.trim();
      signature.value = this.prefs.signature;
      this.savePrefs();
    });
    const fields = element('div', { class: 'diagram-fields' });
    fields.append(labelled('范围', mode), labelled('引擎', engine), labelled('署名', signature));
    const checks = element('div', { class: 'diagram-checks' });
    // What only the vorrin engine does is shown only while it is chosen.
    const vorrinOnly = [
      checkbox('diagram-use-ai', '用 AI 生成图结构（vorrin）', this.prefs.useAiSpec, (on) => this.setPref('useAiSpec', on)),
      checkbox('diagram-animate', '插入动图 GIF', this.prefs.animateGif, (on) => this.setPref('animateGif', on)),
    ];
    const showEngineOptions = () => {
      for (const option of vorrinOnly) option.hidden = engine.value !== 'vorrin';
    };
    engine.addEventListener('change', showEngineOptions);
    showEngineOptions();
    checks.append(
      vorrinOnly[0]!,
      checkbox('diagram-rules-fallback', '规则兜底', this.prefs.allowRulesFallback, (on) => this.setPref('allowRulesFallback', on)),
      vorrinOnly[1]!,
    );

    this.notesList = element('div', { class: 'diagram-notes', id: 'diagram-notes', role: 'group', 'aria-label': '选择笔记' });
    this.notesList.hidden = true;
    const current = host.currentNote()?.relative;
    for (const note of host.notes()) {
      const id = `diagram-note-${this.notesList.childElementCount}`;
      const input = element('input', { type: 'checkbox', id });
      input.dataset['path'] = note.path;
      input.dataset['relative'] = note.relative;
      input.checked = note.relative === current;
      const label = element('label', { class: 'diagram-check', for: id });
      label.append(input, document.createTextNode(note.relative));
      this.notesList.append(label);
    }

    const row = element('div', { class: 'modal-actions diagram-actions' });
    const generate = element('button', { type: 'button', class: 'primary', id: 'diagram-generate' }, '生成');
    generate.addEventListener('click', () => void this.generate('auto'));
    const byRules = element('button', { type: 'button', id: 'diagram-by-rules', title: 'vorrin 引擎：不用 AI，按规则生成图结构' }, '按规则生成');
    byRules.addEventListener('click', () => void this.generate('rules'));
    this.cancel = element('button', { type: 'button', id: 'diagram-cancel', hidden: '' }, '取消生成');
    this.cancel.addEventListener('click', () => this.stop('已取消'));
    this.insert = element('button', { type: 'button', id: 'diagram-insert', disabled: '' }, '插入到笔记');
    this.insert.addEventListener('click', () => void this.insertResult());
    row.append(byRules, this.cancel, this.insert, generate);
    this.actions.push(generate, byRules);

    this.specText = element('textarea', { id: 'diagram-spec', class: 'diagram-spec', rows: '8', spellcheck: 'false', 'aria-label': '图结构（JSON，可编辑）' });
    const renderEdited = element('button', { type: 'button', id: 'diagram-render-edited' }, '按编辑后的结构渲染');
    renderEdited.addEventListener('click', () => void this.generate('edited'));
    this.actions.push(renderEdited);
    this.specRow = element('details', { class: 'diagram-spec-row' });
    this.specRow.append(element('summary', {}, '图结构（vorrin，可编辑）'), this.specText, renderEdited);

    this.progress = element('div', { class: 'diagram-progress', id: 'diagram-progress', role: 'status' });
    this.failure = element('div', { class: 'diagram-error', id: 'diagram-error', role: 'alert' });
    this.preview = element('div', { class: 'diagram-preview', id: 'diagram-preview' });
    this.box.append(fields, checks, this.notesList, row, this.progress, this.failure, this.specRow, this.preview);
    this.box.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        this.close();
      }
    });
    document.body.append(this.box);
    mode.focus();
  }

  private setPref(key: 'useAiSpec' | 'allowRulesFallback' | 'animateGif', on: boolean): void {
    this.prefs[key] = on;
    this.savePrefs();
  }

  private savePrefs(): void {
    saveDiagramPrefs(this.prefs);
  }

  focus(): void {
    (this.box.querySelector('select') as HTMLElement | null)?.focus();
  }

  close(): void {
    this.stop(null);
    this.discardUnused();
    this.box.remove();
    this.previous?.focus();
    this.closed();
  }

  // Ends the visible run: a late answer of it is dropped, nothing of it is stored.
  private stop(text: string | null): void {
    if (!this.running) return;
    this.run += 1;
    this.setRunning(false);
    if (text !== null) this.progress.textContent = text;
  }

  // The shown result's image among the note's images goes when nobody inserted it: its
  // diagram stays in the vault's diagram folder.
  private discardUnused(): void {
    const result = this.result;
    if (result === null || this.resultTaken) return;
    this.result = null;
    void discardUnusedCopy(this.host.bridge, this.resultVault, result.record.id).catch(() => {});
  }

  private setRunning(on: boolean): void {
    this.running = on;
    this.cancel.hidden = !on;
    for (const button of this.actions) button.disabled = on;
  }

  private async generate(kind: 'auto' | 'rules' | 'edited'): Promise<void> {
    const vaultPath = this.host.vaultPath();
    const note = this.host.currentNote();
    this.failure.textContent = '';
    if (!vaultPath || !note) {
      this.failure.textContent = '请先打开一篇笔记';
      return;
    }
    const run = ++this.run;
    const progress: Progress = {
      step: (text) => {
        if (run === this.run) this.progress.textContent = text;
      },
      cancelled: () => run !== this.run,
    };
    this.setRunning(true);
    this.discardUnused();
    this.insert.disabled = true;
    const view = this.host.editor.view;
    const selection = view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to);
    const chosen = [...this.notesList.querySelectorAll<HTMLInputElement>('input:checked')].map((input) => ({
      path: input.dataset['path']!,
      relative: input.dataset['relative']!,
    }));
    try {
      const engine = kind === 'auto' ? this.prefs.renderEngine : 'vorrin';
      progress.step(engine === 'vorrin' ? '正在定制图结构…' : '正在整理笔记内容…');
      let spec: DiagramSpec | null = null;
      if (kind === 'edited') {
        spec = this.editedSpec();
        if (!spec) return;
      }
      const source = await gatherSource(this.host.bridge, vaultPath, { mode: this.mode, note, noteText: this.host.editor.text(), selection, chosen });
      if (progress.cancelled()) return;
      let stored: StoredDiagram;
      if (engine === 'vorrin') {
        spec ??= await specFor(this.host.bridge, source, this.prefs, kind === 'rules', progress);
        if (progress.cancelled()) return;
        this.specText.value = specJsonText(spec);
        stored = await renderVorrin(this.host.bridge, vaultPath, note, spec, this.prefs, progress);
      } else {
        const { html, diagramType } = await designHtml(this.host.bridge, source, this.prefs, progress);
        if (progress.cancelled()) return;
        progress.step('正在保存…');
        stored = await storeDesign(this.host.bridge, vaultPath, note, html, diagramType, diagramPreviewPng);
      }
      generatedHere(stored.record.id);
      if (progress.cancelled()) {
        void discardUnusedCopy(this.host.bridge, vaultPath, stored.record.id).catch(() => {});
        return;
      }
      this.result = stored;
      this.resultVault = vaultPath;
      this.resultTaken = false;
      this.show(stored);
      const type = typeof stored.record['diagramType'] === 'string' ? diagramTypeLabel(stored.record['diagramType']) : '架构动图';
      progress.step(`已生成${type}，保存在 ${String(stored.record['htmlRelative'] ?? stored.record['gifRelative'])}`);
      this.insert.disabled = stored.insertReference === null;
      void this.host.refreshTree().catch(() => {});
    } catch (error) {
      if (error instanceof DiagramCancelled || run !== this.run) return;
      this.progress.textContent = '';
      this.failure.textContent = errorText(error);
      // The diagram shown before is not this run's answer.
      this.preview.replaceChildren();
    } finally {
      if (run === this.run) this.setRunning(false);
    }
  }

  private editedSpec(): DiagramSpec | null {
    try {
      const value: unknown = JSON.parse(this.specText.value);
      if (typeof value === 'object' && value !== null && !Array.isArray(value)) return value as DiagramSpec;
    } catch {
      // reported below
    }
    this.failure.textContent = '图结构不是有效的 JSON 对象，请检查后再渲染';
    this.progress.textContent = '';
    this.setRunning(false);
    return null;
  }

  private show(stored: StoredDiagram): void {
    this.preview.replaceChildren();
    if (stored.html !== undefined) {
      // No allow-same-origin and no allow-scripts: the AI's page can neither run code nor
      // reach the program's commands, whatever the note asked it to write.
      const frame = element('iframe', { sandbox: '', id: 'diagram-frame', title: '架构图预览', class: 'diagram-frame' });
      frame.srcdoc = stored.html;
      this.preview.append(frame);
    } else if (stored.imagePath) {
      this.preview.append(element('img', { src: assetUrl(stored.imagePath), alt: '架构图预览', id: 'diagram-image', class: 'diagram-image' }));
    }
  }

  private async insertResult(): Promise<void> {
    const note = this.host.currentNote();
    const vaultPath = this.host.vaultPath();
    const result = this.result;
    if (!result?.insertReference || !note || !vaultPath) return;
    let reference = result.insertReference;
    if (result.stillPath && !this.prefs.animateGif) {
      try {
        reference = await this.host.bridge.invoke('copy_image_to_vault', { vaultPath, sourcePath: result.stillPath, noteRelative: note.relative });
      } catch (error) {
        this.failure.textContent = errorText(error);
        return;
      }
    }
    const { state } = this.host.editor.view;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    const image = `![${noteTitle(note.relative)} 架构图](${markdownTarget(reference)})`;
    this.host.editor.insertAtCursor(asOwnBlock(state.sliceDoc(line.from, head), state.sliceDoc(state.selection.main.to, line.to), image));
    this.progress.textContent = '已插入到笔记';
    if (this.resultTaken) return;
    this.resultTaken = true;
    // The still image inserted in place of the moving one leaves the latter unused.
    if (reference !== result.insertReference) void discardUnusedCopy(this.host.bridge, this.resultVault, result.record.id).catch(() => {});
    else void keepCopy(this.host.bridge, this.resultVault, result.record.id).catch(() => {});
  }
}

let open: DiagramDialog | null = null;

export function openDiagramDialog(host: PageHost): void {
  if (open) {
    open.focus();
    return;
  }
  open = new DiagramDialog(host, () => {
    open = null;
  });
}
