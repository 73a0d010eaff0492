// The specification made from a note by rules alone, without the AI: headings become the
// title and the cards, list items the inputs, a decision or output section its slot.
import { cardBody, cutText, finishSpec, inputColor, sampleSpec, type DiagramCard, type DiagramSpec } from './diagram_spec';

// A line of Markdown as plain words: no images, links as their text, no marks.
export function cleanMarkdown(text: string): string {
  return text
    .split(/\r?\n/)
    .map((line) =>
      line
        .replace(/!\[[^\]]*\]\([^)]*\)/g, '')
        .replace(/\[\[([^\]|]*)\|([^\]]*)\]\]/g, '$2')
        .replace(/\[\[([^\]]*)\]\]/g, '$1')
        .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
        .replace(/`+/g, '')
        .replace(/^\s{0,3}#{1,6}\s+/, '')
        .replace(/^\s*(?:[-*+]|\d+[.)])\s+/, '')
        .replace(/^\[[ xX]\]\s*/, '')
        .replace(/\*\*|__/g, '')
        .replace(/(^|[^\w*])[*_](\S(?:[^*_]*\S)?)[*_](?=[^\w*]|$)/g, '$1$2')
        .trim(),
    )
    .join('\n')
    .trim();
}

const kListItem = /^\s*[-*+] (?:\[[ xX]\] )?(.*)$/;

function listItems(lines: string[]): string[] {
  return lines.flatMap((line) => {
    const match = kListItem.exec(line);
    const text = match ? cleanMarkdown(match[1]!) : '';
    return text === '' ? [] : [text];
  });
}

interface Section {
  title: string;
  items: string[];
}

function sections(lines: string[]): Section[] {
  const found: Array<{ title: string; body: string[] }> = [];
  for (const line of lines) {
    const heading = /^#{2,3} (.*)$/.exec(line);
    if (heading) found.push({ title: cleanMarkdown(heading[1]!), body: [] });
    else found.at(-1)?.body.push(line);
  }
  return found.map((s) => ({ title: s.title, items: listItems(s.body) }));
}

const kIconsByPosition = ['folder', 'file', 'scan', 'shield', 'db', 'hash', 'package'];
const kCardIcons = ['scan', 'shield', 'db', 'file', 'folder', 'hash', 'package'];

function sectionCard(section: Section, icon: string): DiagramCard {
  return { title: cutText(section.title, 14), body: cardBody(section.items.slice(0, 2).join('\n')), icon };
}

const cardsOf = (list: Section[], offset: number) => list.map((s, i) => sectionCard(s, kCardIcons[(i + offset) % kCardIcons.length]!));

export function rulesSpec(sourceText: string, noteTitle: string, signature: string): DiagramSpec {
  const text = sourceText.trim();
  const lines = text.split(/\r?\n/);
  const spec = sampleSpec();
  spec.signature = signature;

  const h1 = lines.findIndex((line) => /^# /.test(line));
  const h2 = lines.find((line) => /^## /.test(line));
  const highlight = h1 >= 0 ? cleanMarkdown(lines[h1]!) : '';
  const rest = cleanMarkdown(lines.filter((_, i) => i !== h1).join('\n'))
    .split('\n')
    .find((line) => line.trim() !== '');
  spec.title = {
    prefix: '一图看懂',
    highlight: cutText(highlight || noteTitle.trim() || '当前笔记', 20),
    subtitle: cutText((h2 ? cleanMarkdown(h2) : '') || rest || '由笔记内容自动生成的架构流程', 36),
  };
  spec.input_title = '从哪开始';
  spec.core.title = '三步完成';
  spec.core.subtitle = '写作者的动手路径';

  const items = listItems(lines).slice(0, 4);
  if (items.length >= 2) {
    spec.inputs = items.map((label, i) => ({ label: cutText(label, 14), icon: kIconsByPosition[i]!, color: inputColor(i) }));
  }

  const found = sections(lines);
  if (found.length >= 1) {
    spec.core.title = cutText(found[0]!.title, 16);
    cardsOf(found.slice(0, 3), 0).forEach((c, i) => (spec.core.cards[i] = c));
  }
  if (found.length >= 4) {
    spec.left_panel.cards = cardsOf(found.slice(0, 3), 0);
    spec.center_panel.cards = cardsOf(found.slice(3, 7), 1);
    const right = cardsOf(found.slice(7, 10), 2);
    if (right.length > 0) spec.right_panel.cards = right;
  }

  const decision = found.find((s) => /决策|判断|是否|可以|分享|ready|gate|checkpoint/i.test(s.title));
  if (decision) {
    spec.decision.title = cutText(/可以|分享/.test(decision.title) ? decision.title : '可以分享了吗？', 10);
    if (decision.items.length > 0) spec.decision.body = cardBody(decision.items.slice(0, 2).join('\n'));
  }
  const output = found.find((s) => /输出|结果|交付|report|output/i.test(s.title));
  spec.output.label = output && /成品|成果|笔记/.test(output.title) ? cutText(output.title, 12) : '成品笔记';

  spec.loop_label = '改到满意为止';
  spec.retry_label = '再完善一下';
  spec.left_panel.title = '知识从哪来';
  spec.center_panel.title = '关键能力';
  spec.right_panel.title = '最终收获';
  return finishSpec(spec);
}
