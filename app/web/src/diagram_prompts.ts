// What the page asks the AI for a diagram: the request text built from the notes, the
// instruction for the specification's JSON slots and the one for a whole HTML page.
import type { NoteAnalysis } from './diagram_answers';
import { cutText, diagramTypeLabel, kDiagramTypes } from './diagram_spec';

export type DiagramMode = 'full-note' | 'selection' | 'wiki-center' | 'multi-note';

export interface RelatedNote {
  title: string;
  summary: string;
  relative: string;
}

export interface DiagramSource {
  mode: DiagramMode;
  text: string;
  title: string;
  related: RelatedNote[];
  // The note the wiki-centre mode is built around.
  centerTitle?: string;
}

// A related note in one line: the first line that is neither empty nor a heading, without
// a list marker, cut to 22.
export function noteSummary(text: string): string {
  const line = text
    .split(/\r?\n/)
    .map((l) => l.trim())
    .find((l) => l !== '' && !l.startsWith('#'));
  return cutText((line ?? '').replace(/^(?:[-*+]|\d+[.)])\s+/, ''), 22);
}

export const kDesignerVersion = '1.0';

export function requestText(source: DiagramSource): string {
  const lines = [`笔记标题：${source.title.trim() || '未命名'}`, '请用 diagram-design 选型规则：先判断最合适的图类型，再按用户价值填槽。'];
  if (source.mode === 'wiki-center') lines.push(`双链中心：${source.centerTitle ?? source.title}`);
  lines.push('', source.text.trim());
  return lines.join('\n');
}

// Short references of the fourteen types: how each reads and what its slots carry.
const kTypeReferences: Record<string, string> = {
  architecture: '系统架构：左侧是来源，中间是核心处理，右侧是产出。core.cards 写三个关键环节，center_panel 写支撑能力，突出模块之间的关系。',
  flowchart: '流程图：core.cards 依次是三个步骤，decision 是流程中的关键判断，loop_label 说明不满意时如何回到前面的步骤。',
  sequence: '时序图：inputs 是参与者，core.cards 按时间顺序写三次关键交互，right_panel 写交互完成后的结果。',
  state: '状态图：core.cards 是三个主要状态，decision 是状态切换的条件，retry_label 写回退到上一状态的情形。',
  er: '实体关系：left_panel 与 center_panel 的卡片是实体，卡片正文写实体的关键属性，core.cards 写三条主要关系。',
  timeline: '时间线：core.cards 是三个阶段，按先后排列，卡片正文写每个阶段的标志事件，right_panel 写阶段成果。',
  swimlane: '泳道图：inputs 是参与的角色，core.cards 是交接的三个环节，center_panel 写各角色的分工。',
  quadrant: '四象限：center_panel 的四张卡片是四个象限，卡片标题写象限名，正文写典型内容。',
  nested: '嵌套结构：left_panel 是外层，center_panel 是中层，right_panel 是内核，core.cards 写由外到内的三层关系。',
  tree: '树形图：title.highlight 是根，core.cards 是三个主干分支，各面板卡片是分支下的叶子。',
  'org-chart': '组织架构：inputs 是上级或外部角色，core.cards 是三个团队，面板卡片写各团队的职责。',
  layers: '分层图：core.cards 自上而下是三层，center_panel 写每层提供的能力，right_panel 写对外的接口或成果。',
  venn: '维恩图：left_panel 与 right_panel 是两个集合，center_panel 是交集，core.cards 写三种组合关系。',
  pyramid: '金字塔：core.cards 由底到顶是三个层级，底层最宽，顶层是最终目标，decision 写进入上一层的条件。',
};

const kModeLines: Record<DiagramMode, string> = {
  'wiki-center': '模式：双链关系。优先 architecture / tree / nested；体现中心笔记与关联，勿画 ETL。',
  'multi-note': '模式：多篇笔记。优先 architecture / swimlane / tree；体现分工与汇总。',
  selection: '模式：选中段落。选最贴切单一类型，core.cards 仍须 3 张。',
  'full-note': '模式：全文。先选型再填槽；用户价值优先，避免实现细节词。',
};

const kLimitsLine =
  '字数上限：signature 16；title.prefix 24，title.highlight 20，title.subtitle 36；input_title 18；inputs 最多 4 个，label 14；' +
  'core.title 16，core.subtitle 22，core.cards 恰好 3 张；卡片 title 14，body 最多 2 行、每行 11；decision.title 10；output.label 12；' +
  'loop_label 26；retry_label 20；left_panel.title 16，最多 3 张卡片；center_panel.title 16，subtitle 22，footer 14，最多 4 张卡片；' +
  'right_panel.title 16，incoming_label 10，return_label 10，最多 3 张卡片。';

const kSkeleton = `{
  "diagram_type": "architecture",
  "title": {"prefix": "一图看懂", "highlight": "", "subtitle": ""},
  "input_title": "从哪开始",
  "inputs": [{"label": "", "icon": "folder"}],
  "core": {"title": "", "subtitle": "", "cards": [{"title": "", "body": "", "icon": "scan"}, {"title": "", "body": "", "icon": "shield"}, {"title": "", "body": "", "icon": "db"}]},
  "decision": {"title": "", "body": ""},
  "output": {"label": "", "icon": "file"},
  "loop_label": "",
  "retry_label": "",
  "left_panel": {"title": "", "badge": "", "cards": [{"title": "", "body": "", "icon": "folder"}]},
  "center_panel": {"title": "", "subtitle": "", "footer": "", "cards": [{"title": "", "body": "", "icon": "file"}]},
  "right_panel": {"title": "", "incoming_label": "", "return_label": "", "cards": [{"title": "", "body": "", "icon": "package"}]}
}`;

function relatedLines(source: DiagramSource): string[] {
  if (source.related.length === 0) return [];
  const lines = ['', '关联笔记'];
  if (source.mode === 'wiki-center') lines.push(`中心：${source.centerTitle ?? source.title}`);
  source.related.forEach((note, index) => lines.push(`${index + 1}. ${note.title}：${note.summary}`));
  return lines;
}

export function structureInstruction(source: DiagramSource): string {
  const types = Object.keys(kDiagramTypes).sort();
  return [
    `你是 diagram-design v${kDesignerVersion} 架构图设计师，把笔记变成一张读者一眼能懂的架构动图。`,
    '',
    '任务：',
    '1. 通读笔记，找出它要讲清楚的一件事。',
    '2. 从下列类型中选出最合适的一种，写入 diagram_type。',
    '3. 按所选类型的语义填写 JSON 槽位，文字站在读者角度，说用处，不说实现。',
    '4. 只输出一个 JSON 对象，不要解释，不要代码块。',
    '',
    '规则：',
    '- 全部使用简体中文，短句，不堆砌术语。',
    '- 图标只能是 folder、file、scan、shield、db、hash、package。',
    '- core.cards 必须恰好 3 张，是主流程的三个步骤。',
    '- 不编造笔记里没有的事实。',
    '',
    '将 diagram-design 的语义映射到下列 JSON 槽位（结构固定，内容由类型决定）：',
    '- inputs：从哪开始（来源、角色、入口）。',
    '- core：主流程的三个步骤；decision：关键判断；output：最终产出。',
    '- left_panel / center_panel / right_panel：来源细节、关键能力、最终收获。',
    '- loop_label / retry_label：反复打磨与回退重来的说明。',
    '',
    ...types.flatMap((type) => [`### type-${type}`, (kTypeReferences[type] ?? diagramTypeLabel(type)).slice(0, 900)]),
    '',
    kModeLines[source.mode],
    kLimitsLine,
    ...relatedLines(source),
    '',
    '输出 JSON 结构：',
    kSkeleton,
  ].join('\n');
}

const kHtmlScaffold = `<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<style>
  body { font-family: "Instrument Serif", "Noto Serif CJK SC", serif; background: #f7f5ef; color: #1f2328; }
  .header { padding: 24px 32px; } .eyebrow { letter-spacing: .12em; text-transform: uppercase; font-size: 12px; }
  .diagram-container { padding: 0 32px; } .cards { display: grid; grid-template-columns: repeat(3, 1fr); gap: 16px; padding: 24px 32px; }
  footer { padding: 16px 32px; font-size: 12px; color: #6a737d; }
</style>
</head>
<body data-diagram-type="architecture">
  <div class="header"><div class="eyebrow">architecture</div><h1>标题</h1><p>副标题</p></div>
  <div class="diagram-container">
    <svg viewBox="0 0 1200 640" xmlns="http://www.w3.org/2000/svg">
      <defs><pattern id="dots" width="16" height="16" patternUnits="userSpaceOnUse"><circle cx="2" cy="2" r="1" fill="#d0ccc0"/></pattern></defs>
      <rect width="1200" height="640" fill="url(#dots)"/>
      <!-- 节点、连线、trust boundary 虚线框、focal accent 节点 -->
      <g class="legend"><!-- LEGEND --></g>
    </svg>
  </div>
  <div class="cards"><div class="card"></div><div class="card"></div><div class="card"></div></div>
  <footer>署名</footer>
</body>
</html>`;

export function htmlInstruction(source: DiagramSource, analysis: NoteAnalysis, signature: string): string {
  return [
    `你是 diagram-design v${kDesignerVersion} 架构图设计师。根据笔记输出一个完整的 HTML 页面，内联 CSS 与内联 SVG 绘制一张图。`,
    '',
    '笔记分析：',
    `- 步骤 ${analysis.steps} 处，分层 ${analysis.layers} 处，架构词 ${analysis.architectureWords} 个，判断点 ${analysis.decisions} 处，流水线 ${analysis.pipelines} 处，模块 ${analysis.modules} 个。`,
    `- 建议类型：${analysis.suggested}（${diagramTypeLabel(analysis.suggested)}）；如笔记更适合别的类型，可以改选：${Object.keys(kDiagramTypes).join('、')}。`,
    '',
    '要求：',
    '- 全部文字使用简体中文；只输出从 <!DOCTYPE html> 到 </html> 的页面，不要解释。',
    '- 不要任何 <script>、事件属性、外部链接、外部图片或外部字体；页面在无脚本的沙箱中显示。',
    '- 顶部 class="header" 区块，含 class="eyebrow" 的类型说明，<body> 上写 data-diagram-type。',
    '- SVG 放在 class="diagram-container" 中，背景是 id 以 dots 开头的点阵 pattern，含 LEGEND 图例、trust boundary 虚线框与 focal accent 节点。',
    '- 图下方是 class="cards" 的三列卡片，最后是 footer，footer 中写署名。',
    '- 字体写 "Instrument Serif"，其后跟本机中文衬线字体。',
    `- 署名：${signature}`,
    '',
    kTypeReferences[analysis.suggested] ?? '',
    kModeLines[source.mode],
    ...relatedLines(source),
    '',
    'HTML 骨架：',
    kHtmlScaffold,
  ].join('\n');
}
