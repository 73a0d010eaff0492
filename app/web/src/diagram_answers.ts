// Reading what the AI answers for a diagram: the specification's JSON object, or one
// whole HTML page with the marks a finished diagram page carries.
import { isDiagramType } from './diagram_spec';

function parseObject(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// The answer's JSON object: the whole answer less a ```json fence, else the first fenced
// block, else the text from the first "{" to the last "}"; null when none parses.
export function extractJsonObject(answer: string): Record<string, unknown> | null {
  const whole = answer.trim().replace(/^```json/i, '').replace(/```$/, '');
  const direct = parseObject(whole);
  if (direct) return direct;
  const fenced = /```(?:json)?([\s\S]*?)```/i.exec(answer);
  if (fenced) {
    const inner = parseObject(fenced[1]!);
    if (inner) return inner;
  }
  const first = answer.indexOf('{');
  const last = answer.lastIndexOf('}');
  return first >= 0 && last > first ? parseObject(answer.slice(first, last + 1)) : null;
}

// The page of an answer, from "<!doctype" (or "<html") to the last "</html>"; null when
// the answer holds none.
export function extractHtml(answer: string): string | null {
  const fenced = /```(?:html)?([\s\S]*?)```/i.exec(answer);
  const text = fenced ? fenced[1]! : answer.trim();
  const lower = text.toLowerCase();
  let start = lower.indexOf('<!doctype');
  if (start < 0) start = lower.indexOf('<html');
  const end = lower.lastIndexOf('</html>');
  if (start < 0 || end < start) return null;
  return text.slice(start, end + '</html>'.length);
}

export const kEmbedFixId = 'qvl-diagram-embed-fix';
const kEmbedFix = `<style id="${kEmbedFixId}">html,body{margin:0;max-width:100%;overflow-x:hidden}svg{max-width:100%;height:auto}</style>`;

// The page made to fit the dialog's frame: one style block before "</head>", or before
// "<body" when there is no head.
export function adjustForEmbedding(html: string): string {
  if (html.includes(kEmbedFixId)) return html;
  const lower = html.toLowerCase();
  const at = lower.indexOf('</head>') >= 0 ? lower.indexOf('</head>') : lower.indexOf('<body');
  return at < 0 ? html : `${html.slice(0, at)}${kEmbedFix}${html.slice(at)}`;
}

const classHas = (name: string) => new RegExp(`class\\s*=\\s*["'][^"']*\\b${name}\\b`, 'i');

const kQualityMarks: Array<[string, RegExp]> = [
  ['header 区块', classHas('header')],
  ['diagram-container', /diagram-container/],
  ['SVG dot pattern', /<pattern\b[^>]*\bid\s*=\s*["']dots/i],
  ['SVG LEGEND', /legend/i],
  ['三列 cards', classHas('cards')],
  ['footer', /<footer\b|class\s*=\s*["'][^"']*\bfooter\b/i],
  ['Instrument Serif 字体', /Instrument Serif/i],
  ['data-diagram-type 或 eyebrow', /data-diagram-type|eyebrow/i],
];

// The marks of a finished diagram page the HTML lacks, in their fixed order.
export function missingQualityMarks(html: string): string[] {
  return kQualityMarks.filter(([, test]) => !test.test(html)).map(([name]) => name);
}

export const kMissingHtmlRetry = '\n\n上次未返回有效 HTML，请只输出 <!DOCTYPE html> 到 </html>。';

export function qualityRepairText(missing: string[]): string {
  return `\n## 质量修复（上次输出不合格，必须补全）\n缺少：${missing.join('、')}。\n请重新输出完整 HTML，确保以上元素全部存在，且 SVG 含 trust boundary 虚线框与 focal accent 节点。`;
}

// The type the page says it draws, else the eyebrow's hint, else `suggested`.
export function htmlDiagramType(html: string, suggested: string): string {
  const declared = /data-diagram-type\s*=\s*["']([^"']*)["']/i.exec(html)?.[1]?.trim();
  if (isDiagramType(declared)) return declared;
  const eyebrow = /class\s*=\s*["'][^"']*\beyebrow\b[^"']*["'][^>]*>([^<]*)/i.exec(html)?.[1]?.toLowerCase() ?? '';
  if (eyebrow.includes('flow')) return 'flowchart';
  if (eyebrow.includes('arch')) return 'architecture';
  return suggested;
}

export interface NoteAnalysis {
  steps: number;
  layers: number;
  architectureWords: number;
  decisions: number;
  pipelines: number;
  modules: number;
  suggested: string;
}

const count = (text: string, pattern: RegExp) => (text.match(pattern) ?? []).length;

// What the note's text looks like, and the diagram type that fits it best.
export function analyseNote(text: string): NoteAnalysis {
  const steps = count(text, /^\s*\d+[.)、]\s+|第[一二三四五六七八九十\d]+步|步骤/gm);
  const layers = count(text, /层|layer/gi);
  const architectureWords = count(text, /架构|系统|服务|组件|architecture|service|component/gi);
  const decisions = count(text, /是否|判断|如果|决策|if\b|\?|？/gi);
  const pipelines = count(text, /流程|流水线|管道|pipeline|->|→/gi);
  const modules = count(text, /模块|module/gi);
  let suggested = 'architecture';
  if (layers >= 3 && layers >= steps) suggested = 'layers';
  else if (decisions >= 2 && steps + pipelines >= 2) suggested = 'flowchart';
  else if (pipelines >= 2 || steps >= 3) suggested = 'flowchart';
  else if (architectureWords + modules >= 2) suggested = 'architecture';
  return { steps, layers, architectureWords, decisions, pipelines, modules, suggested };
}
