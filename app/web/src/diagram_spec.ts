// The architecture-diagram specification the renderer program reads: its slots, their
// limits and defaults, and the rules that complete, finish and check one. No DOM here, so
// the rules run under node:test as they run in the page.

export interface DiagramCard {
  title: string;
  body: string;
  icon: string;
}

export interface DiagramInput {
  label: string;
  icon: string;
  color: string;
}

export interface DiagramSpec {
  canvas: { width: number; height: number; fps: number; frames: number };
  signature: string;
  title: { prefix: string; highlight: string; subtitle: string };
  input_title: string;
  inputs: DiagramInput[];
  core: { title: string; subtitle: string; cards: DiagramCard[] };
  decision: { title: string; body: string };
  output: { label: string; icon: string };
  loop_label: string;
  retry_label: string;
  left_panel: { title: string; badge: string; cards: DiagramCard[]; subtitle?: string; footer?: string };
  center_panel: { title: string; subtitle: string; footer: string; cards: DiagramCard[] };
  right_panel: { title: string; incoming_label: string; return_label: string; cards: DiagramCard[] };
  diagram_type?: string;
}

export const kDefaultSignature = '@Markdown笔记';
export const kCanvasWidth = 1210;
export const kCanvasHeight = 1180;

export const kIcons = ['folder', 'file', 'scan', 'shield', 'db', 'hash', 'package'] as const;

const kIconWords: Record<string, string[]> = {
  folder: ['directory', 'dir', '文件夹', '目录'],
  file: ['document', 'doc', 'note', 'edit', 'pen', 'write', '文件', '笔记', '文档'],
  scan: ['search', 'find', 'magnify', '搜索', '浏览'],
  shield: ['check', 'security', 'verify', 'archive', '归档', '校验', '检查'],
  db: ['database', 'storage', 'cylinder', '数据库', '存储'],
  hash: ['link', 'chain', 'wiki', 'bidirectional', '链接', '双链', '关联'],
  package: ['box', 'cube', 'export', 'deliver', '导出', '交付', '成果'],
};

// An icon word as the AI may write it, as one of the seven; `fallback` for any other.
export function mapIcon(word: unknown, fallback: string): string {
  if (typeof word !== 'string') return fallback;
  const lower = word.trim().toLowerCase();
  if ((kIcons as readonly string[]).includes(lower)) return lower;
  for (const [icon, words] of Object.entries(kIconWords)) {
    if (words.includes(lower)) return icon;
  }
  return fallback;
}

export const kInputColors = ['#7ee3d6', '#ff7ab6', '#f4b64e', '#bd54d3'];

export function inputColor(index: number): string {
  return kInputColors[index % kInputColors.length]!;
}

export const kDiagramTypes: Record<string, string> = {
  architecture: '系统架构',
  flowchart: '流程图',
  sequence: '时序图',
  state: '状态图',
  er: '实体关系',
  timeline: '时间线',
  swimlane: '泳道图',
  quadrant: '四象限',
  nested: '嵌套结构',
  tree: '树形图',
  'org-chart': '组织架构',
  layers: '分层图',
  venn: '维恩图',
  pyramid: '金字塔',
};

export function diagramTypeLabel(type: string | null | undefined): string {
  return (type && kDiagramTypes[type]) || '架构图';
}

export function isDiagramType(type: unknown): type is string {
  return typeof type === 'string' && Object.hasOwn(kDiagramTypes, type);
}

// A type the AI named loosely, as one of the fourteen.
export function normalizeDiagramType(type: unknown): string {
  if (isDiagramType(type)) return type;
  const lower = typeof type === 'string' ? type.toLowerCase() : '';
  const hints: Array<[string, string]> = [
    ['flow', 'flowchart'], ['sequence', 'sequence'], ['tree', 'tree'], ['timeline', 'timeline'],
    ['swim', 'swimlane'], ['layer', 'layers'], ['org', 'org-chart'],
  ];
  for (const [hint, name] of hints) {
    if (lower.includes(hint)) return name;
  }
  return 'architecture';
}

const card = (title: string, body: string, icon: string): DiagramCard => ({ title, body, icon });

const kSampleLoopLabel = 'Loop until hash unchanged, redaction checked, manifest updated';
const kSampleRetryLabel = 'No / missing source or conflict';

// The sample the rules start from and which gives the AI's answers their missing slots.
export function sampleSpec(): DiagramSpec {
  return {
    canvas: { width: kCanvasWidth, height: kCanvasHeight, fps: 20, frames: 41 },
    signature: kDefaultSignature,
    title: { prefix: 'The internals of', highlight: 'Memory Pack', subtitle: 'Codex + Claude Code 记忆资产归档流程' },
    input_title: 'Source / Input',
    inputs: [
      { label: 'Codex', icon: 'folder', color: '#7ee3d6' },
      { label: 'Claude', icon: 'file', color: '#ff7ab6' },
      { label: 'Project', icon: 'file', color: '#f4b64e' },
      { label: 'Notes', icon: 'file', color: '#7ee3d6' },
    ],
    core: {
      title: 'Archive Core',
      subtitle: '(local read-only pipeline)',
      cards: [
        card('Scan', 'Locate memory dirs\nand project runbooks', 'scan'),
        card('Import', 'Read-only snapshot\nredact sensitive data', 'shield'),
        card('Index', 'Records, versions\nSQLite manifest', 'db'),
      ],
    },
    decision: { title: 'Ready?', body: 'safe, traced\nusable' },
    output: { label: 'Report', icon: 'file' },
    loop_label: kSampleLoopLabel,
    retry_label: kSampleRetryLabel,
    left_panel: {
      title: 'Memory Sources',
      badge: 'read only',
      cards: [
        card('Codex', 'MEMORY.md, skills\nrollout summaries', 'folder'),
        card('Claude Code', 'CLAUDE.md\nmemory topic files', 'file'),
        card('Project', 'runbook and local rules', 'file'),
      ],
    },
    center_panel: {
      title: 'Archive Layers',
      subtitle: '(local, readable, traceable storage)',
      footer: 'Redact + Dedup',
      cards: [
        card('Sources', 'redacted raw\nsnapshots', 'folder'),
        card('Records', 'Markdown\nmemory cards', 'file'),
        card('Versions', 'sha256\nimmutable', 'hash'),
        card('Manifest', 'SQLite\nindex', 'db'),
      ],
    },
    right_panel: {
      title: 'Memory Pack',
      incoming_label: 'Compile',
      return_label: 'Reusable',
      cards: [
        card('Bootstrap', 'startup context\nfor new agents', 'package'),
        card('Project Cases', 'restore project\nhistory quickly', 'file'),
        card('User + Skills', 'preferences,\nrunbooks, conflicts', 'file'),
      ],
    },
  };
}

const kTerms: Array<[string, string[]]> = [
  ['一图看懂', ['The internals of', '深度解析']],
  ['从哪开始', ['Source / Input', '输入来源', '关联入口']],
  ['三步完成', ['Archive Core', '核心流程']],
  ['写作者的动手路径', ['(local read-only pipeline)']],
  ['可以分享了吗？', ['Ready?', '就绪？', '决策检查']],
  ['内容完整\n可分享', ['safe, traced\nusable']],
  ['内容完整', ['safe, traced']],
  ['可用', ['usable']],
  ['成品笔记', ['Report', '交付物', '成果归档']],
  ['改到满意为止', [kSampleLoopLabel, 'Loop until checked and updated', '校验通过后归档']],
  ['再完善一下', [kSampleRetryLabel, '缺源或冲突则重试', '未通过则回退重试']],
  ['知识从哪来', ['Memory Sources', '关联来源']],
  ['随时可看', ['read only', '只读']],
  ['关键能力', ['Archive Layers', '关系链路', '核心处理']],
  ['用得顺手的功能', ['(local, readable, traceable storage)']],
  ['一气呵成', ['Redact + Dedup', '去重脱敏', '全链路闭环']],
  ['最终收获', ['Memory Pack', '输出视图', '资产沉淀']],
  ['汇总', ['Compile', '汇入']],
  ['下次还能用', ['Reusable', '复用']],
  ['浏览', ['Scan']],
  ['导入', ['Import']],
  ['整理', ['Index']],
  ['来源', ['Sources']],
  ['主流程', ['Pipeline']],
  ['成果', ['Outputs']],
];

const kTermTable = new Map<string, string>(kTerms.flatMap(([label, keys]) => keys.map((key) => [key, label] as [string, string])));

// The sample's English wording and the AI's jargon, as the reader of a note says it.
export function applyTerms(text: string): string {
  const trimmed = text.trim();
  return kTermTable.get(trimmed) ?? trimmed;
}

export function applyReplacements(text: string): string {
  return text
    .replace(/API\s*可用?/gi, 'AI 已开启')
    .replaceAll('字段合规', '内容完整')
    .replace(/字段超长[^，。]*/g, '文案精简')
    .replace(/JSON\s*Spec/gi, '')
    .replace(/Spec|sidecar|manifest/g, '')
    .replaceAll('三阶段流水线', '三步走')
    .replaceAll('全链路闭环', '一气呵成')
    .replaceAll('架构动图生成', '动图已就绪')
    .replace(/\s{2,}/g, ' ')
    .trim();
}

// Trimmed, and at most `limit` UTF-16 units with "…" as the last when it was longer. A
// surrogate pair is never split: half of one is no character and no valid UTF-8.
export function cutText(text: string, limit: number): string {
  const trimmed = text.trim();
  if (trimmed.length <= limit) return trimmed;
  let keep = Math.max(1, limit - 1);
  const last = trimmed.charCodeAt(keep - 1);
  if (keep > 1 && last >= 0xd800 && last <= 0xdbff) keep -= 1;
  return `${trimmed.slice(0, keep)}…`;
}

// At most two short lines, list markers gone; "—" when nothing is left.
export function cardBody(text: string): string {
  const lines = text
    .split(/\r?\n/)
    .map((line) => cutText(line.trimStart().replace(/^[-*+] /, ''), 11))
    .filter((line) => line !== '')
    .slice(0, 2);
  return lines.length === 0 ? '—' : lines.join('\n');
}

function finishText(value: unknown, limit: number, fallback = ''): string {
  const text = typeof value === 'string' ? cutText(applyReplacements(applyTerms(value)), limit) : '';
  return text === '' ? fallback : text;
}

function finishBody(value: unknown, fallback = ''): string {
  const raw = typeof value === 'string' ? value : '';
  const termed = applyTerms(raw);
  const replaced = termed.split('\n').map(applyReplacements).join('\n');
  return cardBody(replaced.trim() === '' ? fallback : replaced);
}

function finishCards(cards: unknown, limit: number): DiagramCard[] {
  if (!Array.isArray(cards)) return [];
  return cards.slice(0, limit).map((c: Partial<DiagramCard>) => ({
    title: finishText(c?.title, 14),
    body: finishBody(c?.body),
    icon: typeof c?.icon === 'string' ? c.icon : '',
  }));
}

const positive = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

// The specification as it is rendered and saved: fixed canvas, the wording of the term
// table, every text within its limit, defaults for what is empty, the lists cut.
export function finishSpec(spec: DiagramSpec): DiagramSpec {
  const signature = typeof spec.signature === 'string' ? cutText(spec.signature, 16) : '';
  const left = spec.left_panel ?? ({} as DiagramSpec['left_panel']);
  const finished: DiagramSpec = {
    canvas: { width: kCanvasWidth, height: kCanvasHeight, fps: positive(spec.canvas?.fps, 20), frames: positive(spec.canvas?.frames, 41) },
    signature: signature === '' ? kDefaultSignature : signature,
    title: {
      prefix: finishText(spec.title?.prefix, 24, '一图看懂'),
      highlight: finishText(spec.title?.highlight, 20),
      subtitle: finishText(spec.title?.subtitle, 36),
    },
    input_title: finishText(spec.input_title, 18, '从哪开始'),
    inputs: (Array.isArray(spec.inputs) ? spec.inputs : []).slice(0, 4).map((input) => ({
      label: finishText(input?.label, 14),
      icon: typeof input?.icon === 'string' ? input.icon : '',
      color: typeof input?.color === 'string' ? input.color : '',
    })),
    core: {
      title: finishText(spec.core?.title, 16, '三步完成'),
      subtitle: finishText(spec.core?.subtitle, 22, '写作者的动手路径'),
      cards: finishCards(spec.core?.cards, 3),
    },
    decision: { title: finishText(spec.decision?.title, 10, '可以分享了吗？'), body: finishBody(spec.decision?.body, '内容完整\n可分享') },
    output: { label: finishText(spec.output?.label, 12, '成品笔记'), icon: mapIcon(spec.output?.icon, 'file') },
    loop_label: finishText(spec.loop_label, 26, '改到满意为止'),
    retry_label: finishText(spec.retry_label, 20, '再完善一下'),
    left_panel: {
      title: finishText(left.title, 16, '知识从哪来'),
      badge: finishText(left.badge, 10, '随时可看'),
      cards: finishCards(left.cards, 3),
    },
    center_panel: {
      title: finishText(spec.center_panel?.title, 16, '关键能力'),
      subtitle: finishText(spec.center_panel?.subtitle, 22),
      footer: finishText(spec.center_panel?.footer, 14, '一气呵成'),
      cards: finishCards(spec.center_panel?.cards, 4),
    },
    right_panel: {
      title: finishText(spec.right_panel?.title, 16, '最终收获'),
      incoming_label: finishText(spec.right_panel?.incoming_label, 10, '汇总'),
      return_label: finishText(spec.right_panel?.return_label, 10, '下次还能用'),
      cards: finishCards(spec.right_panel?.cards, 3),
    },
  };
  if (typeof left.subtitle === 'string') finished.left_panel.subtitle = finishText(left.subtitle, 22);
  if (typeof left.footer === 'string') finished.left_panel.footer = finishText(left.footer, 14);
  if (spec.diagram_type !== undefined) finished.diagram_type = normalizeDiagramType(spec.diagram_type);
  return finished;
}

// What keeps the renderer from drawing the specification; empty when it can.
export function checkSpec(spec: DiagramSpec): string[] {
  const problems: string[] = [];
  const isIcon = (icon: string) => (kIcons as readonly string[]).includes(icon);
  if (spec.title.highlight.trim() === '') problems.push('缺少主标题');
  if (spec.core.cards.length !== 3) problems.push('核心阶段必须为 3 张卡片');
  if (spec.inputs.length === 0) problems.push('至少 1 个输入源');
  for (const input of spec.inputs) if (!isIcon(input.icon)) problems.push(`非法图标: ${input.icon}`);
  for (const c of spec.core.cards) if (!isIcon(c.icon)) problems.push(`非法图标: ${c.icon}`);
  for (const c of spec.core.cards) if (c.title.trim() === '') problems.push('核心卡片标题不能为空');
  return problems;
}

const kCoreFill: DiagramCard[] = [
  card('写内容', '把想法写下来', 'file'),
  card('连知识', '串起相关笔记', 'hash'),
  card('交成果', '导出或分享', 'package'),
];

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose => typeof value === 'object' && value !== null && !Array.isArray(value);
const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';

function completeCards(value: unknown, defaults: (index: number) => DiagramCard, fallback: DiagramCard[]): DiagramCard[] {
  if (!Array.isArray(value)) return fallback.map((c) => ({ ...c }));
  return value.map((item, index) => {
    const given = isObject(item) ? item : {};
    const slot = defaults(index);
    return {
      title: blank(given['title']) ? slot.title : String(given['title']),
      body: blank(given['body']) ? slot.body : String(given['body']),
      icon: mapIcon(given['icon'], slot.icon),
    };
  });
}

function mergeObject<T extends object>(sample: T, given: unknown): T {
  if (!isObject(given)) return { ...sample };
  const merged: Loose = { ...(sample as Loose) };
  for (const [key, value] of Object.entries(given)) {
    if (key === 'cards') continue;
    if (typeof value === 'string') merged[key] = value;
  }
  return merged as T;
}

// The AI's answer with every slot the renderer needs; not yet finished nor checked.
export function completeAiSpec(answer: Loose, noteTitle: string, signature: string): DiagramSpec {
  const sample = sampleSpec();
  const title = mergeObject(sample.title, answer['title']);
  if (blank(title.highlight)) title.highlight = noteTitle;
  const textOr = (key: string, fallback: string) => (typeof answer[key] === 'string' ? (answer[key] as string) : fallback);

  let inputs: DiagramInput[];
  const givenInputs = Array.isArray(answer['inputs']) ? answer['inputs'].slice(0, 4) : [];
  if (givenInputs.length === 0) {
    inputs = sample.inputs.slice(0, 3).map((input) => ({ ...input }));
  } else {
    inputs = givenInputs.map((item, index) => {
      const given = isObject(item) ? item : {};
      return {
        label: blank(given['label']) ? `入口 ${index + 1}` : String(given['label']),
        icon: mapIcon(given['icon'], 'file'),
        color: inputColor(index),
      };
    });
  }

  const core = mergeObject({ title: sample.core.title, subtitle: sample.core.subtitle }, answer['core']);
  const givenCore = isObject(answer['core']) ? answer['core']['cards'] : undefined;
  const coreCards = completeCards(givenCore, (i) => kCoreFill[Math.min(i, 2)]!, sample.core.cards).slice(0, 3);
  while (coreCards.length < 3) coreCards.push({ ...kCoreFill[coreCards.length]! });

  const panelCards = (panel: unknown, fallback: DiagramCard[], icon: string) =>
    completeCards(isObject(panel) ? panel['cards'] : undefined, (i) => ({ title: fallback[i]?.title ?? '', body: '—', icon }), fallback);

  const left = mergeObject({ title: sample.left_panel.title, badge: sample.left_panel.badge } as Loose, answer['left_panel']);
  const center = mergeObject({ title: sample.center_panel.title, subtitle: sample.center_panel.subtitle, footer: sample.center_panel.footer }, answer['center_panel']);
  const right = mergeObject(
    { title: sample.right_panel.title, incoming_label: sample.right_panel.incoming_label, return_label: sample.right_panel.return_label },
    answer['right_panel'],
  );
  const decision = mergeObject(sample.decision, answer['decision']);
  const outputGiven = isObject(answer['output']) ? answer['output'] : {};
  const spec: DiagramSpec = {
    canvas: { ...sample.canvas, ...(isObject(answer['canvas']) ? (answer['canvas'] as object) : {}) } as DiagramSpec['canvas'],
    signature,
    title,
    input_title: textOr('input_title', sample.input_title),
    inputs,
    core: { ...core, cards: coreCards },
    decision,
    output: { label: blank(outputGiven['label']) ? sample.output.label : String(outputGiven['label']), icon: mapIcon(outputGiven['icon'], 'file') },
    loop_label: textOr('loop_label', sample.loop_label),
    retry_label: textOr('retry_label', sample.retry_label),
    left_panel: { ...(left as DiagramSpec['left_panel']), cards: panelCards(answer['left_panel'], sample.left_panel.cards, 'folder') },
    center_panel: { ...center, cards: panelCards(answer['center_panel'], sample.center_panel.cards, 'db') },
    right_panel: { ...right, cards: panelCards(answer['right_panel'], sample.right_panel.cards, 'package') },
    diagram_type: normalizeDiagramType(answer['diagram_type']),
  };
  return spec;
}

// The text sent to the renderer and saved as "spec.json".
export function specJsonText(spec: DiagramSpec): string {
  return `${JSON.stringify(spec, null, 2)}\n`;
}

// h = h × 31 + each UTF-16 unit in signed 32 bits, its absolute value in base 36.
export function specHash(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(36);
}
