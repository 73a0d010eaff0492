import {
  BorderStyle,
  Document,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  ShadingType,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
} from 'docx';
import type { Token } from 'markdown-it';

import { type EmbedTexts, embedKey, noteToPlainText, parseNote, wikiLinkOf, wikiLinkText } from './note_render';

// A note as a Word document, built from the Markdown's tokens rather than from HTML: raw
// HTML of the note has no place in a .docx and is left out, so nothing of it can act.

// An image ready for Word: bytes of a type Word reads, and its size in pixels.
export interface DocxImage {
  data: Uint8Array;
  type: 'png' | 'jpg' | 'gif' | 'bmp';
  width: number;
  height: number;
}

export interface DocxOptions {
  title: string;
  // The images by their reference as the note writes it; a missing one shows its alt text.
  images?: ReadonlyMap<string, DocxImage>;
  // The text of each embed by `embedKey`, as the other exports show it; an embed without
  // one shows as a link.
  embeds?: EmbedTexts;
}

const kTextFont = 'Noto Sans CJK SC';
const kCodeFont = 'Noto Sans Mono CJK SC';
const kMaxImageWidth = 600;
const kHeadings = [
  HeadingLevel.HEADING_1, HeadingLevel.HEADING_2, HeadingLevel.HEADING_3,
  HeadingLevel.HEADING_4, HeadingLevel.HEADING_5, HeadingLevel.HEADING_6,
] as const;

type Run = TextRun | ImageRun;

interface Marks {
  bold: boolean;
  italics: boolean;
  strike: boolean;
  link: boolean;
}

function inlineRuns(tokens: Token[], images: ReadonlyMap<string, DocxImage>, embeds: EmbedTexts, bold = false): Run[] {
  const runs: Run[] = [];
  const marks: Marks = { bold, italics: false, strike: false, link: false };
  const text = (value: string, code = false) => {
    if (value === '') return;
    runs.push(
      new TextRun({
        text: value,
        bold: marks.bold,
        italics: marks.italics,
        strike: marks.strike,
        ...(marks.link ? { color: '2F6FEB', underline: {} } : {}),
        ...(code ? { font: kCodeFont, shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F4F4F2' } } : {}),
      }),
    );
  };
  for (const token of tokens) {
    switch (token.type) {
      case 'text': text(token.content); break;
      case 'code_inline': text(token.content, true); break;
      case 'softbreak': text(' '); break;
      case 'hardbreak': runs.push(new TextRun({ text: '', break: 1 })); break;
      case 'strong_open': marks.bold = true; break;
      case 'strong_close': marks.bold = bold; break;
      case 'em_open': marks.italics = true; break;
      case 'em_close': marks.italics = false; break;
      case 's_open': marks.strike = true; break;
      case 's_close': marks.strike = false; break;
      case 'link_open': marks.link = true; break;
      case 'link_close': marks.link = false; break;
      case 'wiki_embed': {
        // The embedded note's words on lines of their own, in italics as a quote.
        const embedded = embeds.get(embedKey(wikiLinkOf(token)));
        if (embedded === undefined) {
          const saved = marks.link;
          marks.link = true;
          text(wikiLinkText(wikiLinkOf(token)));
          marks.link = saved;
          break;
        }
        for (const line of noteToPlainText(embedded).split('\n')) {
          runs.push(new TextRun({ text: '', break: 1 }));
          if (line !== '') runs.push(new TextRun({ text: line, italics: true, font: kTextFont }));
        }
        break;
      }
      case 'wiki_link': {
        const saved = marks.link;
        marks.link = true;
        text(wikiLinkText(wikiLinkOf(token)));
        marks.link = saved;
        break;
      }
      case 'image': {
        const image = images.get(String(token.attrGet('src') ?? ''));
        if (!image) {
          text(token.content);
          break;
        }
        const scale = Math.min(1, kMaxImageWidth / Math.max(1, image.width));
        runs.push(
          new ImageRun({
            type: image.type,
            data: image.data,
            transformation: { width: Math.round(image.width * scale), height: Math.round(image.height * scale) },
            altText: { name: token.content || 'image', description: token.content, title: token.content },
          }),
        );
        break;
      }
      default:
        break;
    }
  }
  return runs;
}

const kCellBorder = { style: BorderStyle.SINGLE, size: 4, color: 'D0D7DE' };

// Walks the block tokens once; lists and quotes only change how the paragraphs inside
// them are laid out.
export function noteToDocx(markdown: string, options: DocxOptions): Document {
  const images = options.images ?? new Map<string, DocxImage>();
  const blocks: Array<Paragraph | Table> = [];
  const lists: Array<{ ordered: boolean; instance: number }> = [];
  let listCount = 0;
  let quote = 0;
  let heading: number | null = null;
  let itemFirst = false;
  let rows: TableRow[] | null = null;
  let cells: TableCell[] = [];
  let headerRow = false;

  for (const token of parseNote(markdown)) {
    switch (token.type) {
      case 'heading_open':
        heading = Math.min(6, Number(token.tag.slice(1))) - 1;
        break;
      case 'heading_close':
        heading = null;
        break;
      case 'bullet_list_open':
      case 'ordered_list_open':
        lists.push({ ordered: token.type === 'ordered_list_open', instance: ++listCount });
        break;
      case 'bullet_list_close':
      case 'ordered_list_close':
        lists.pop();
        break;
      case 'list_item_open':
        itemFirst = true;
        break;
      case 'blockquote_open':
        quote += 1;
        break;
      case 'blockquote_close':
        quote -= 1;
        break;
      case 'table_open':
        rows = [];
        break;
      case 'table_close':
        if (rows && rows.length > 0) {
          blocks.push(new Table({ rows, width: { size: 100, type: WidthType.PERCENTAGE } }));
        }
        rows = null;
        break;
      case 'tr_open':
        cells = [];
        headerRow = false;
        break;
      case 'th_open':
        headerRow = true;
        break;
      case 'tr_close':
        rows?.push(new TableRow({ children: cells, tableHeader: headerRow }));
        break;
      case 'fence':
      case 'code_block': {
        const lines = token.content.replace(/\n$/, '').split('\n');
        blocks.push(
          new Paragraph({
            shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F4F4F2' },
            children: lines.map((line, index) => new TextRun({ text: line, font: kCodeFont, ...(index > 0 ? { break: 1 } : {}) })),
          }),
        );
        break;
      }
      case 'hr':
        blocks.push(new Paragraph({ border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: 'D0D7DE', space: 1 } } }));
        break;
      case 'inline': {
        const children = inlineRuns(token.children ?? [], images, options.embeds ?? new Map<string, string>(), rows !== null && headerRow);
        if (rows) {
          cells.push(
            new TableCell({
              children: [new Paragraph({ children })],
              borders: { top: kCellBorder, bottom: kCellBorder, left: kCellBorder, right: kCellBorder },
              ...(headerRow ? { shading: { type: ShadingType.CLEAR, color: 'auto', fill: 'F6F8FA' } } : {}),
            }),
          );
          break;
        }
        const list = lists[lists.length - 1];
        const level = Math.max(0, lists.length - 1);
        const inItem = list !== undefined && itemFirst;
        itemFirst = false;
        blocks.push(
          new Paragraph({
            children,
            ...(heading !== null ? { heading: kHeadings[heading] } : {}),
            ...(inItem && list.ordered ? { numbering: { reference: 'note-ordered', level, instance: list.instance } } : {}),
            ...(inItem && !list.ordered ? { bullet: { level } } : {}),
            ...(!inItem && list !== undefined ? { indent: { left: 720 * (level + 1) } } : {}),
            ...(quote > 0 ? { indent: { left: 480 * quote }, border: { left: { style: BorderStyle.SINGLE, size: 12, color: 'D0D7DE', space: 8 } } } : {}),
          }),
        );
        break;
      }
      default:
        break;
    }
  }

  return new Document({
    title: options.title,
    creator: 'Quorvel',
    styles: { default: { document: { run: { font: kTextFont } } } },
    numbering: {
      config: [
        {
          reference: 'note-ordered',
          levels: [0, 1, 2, 3, 4, 5, 6, 7, 8].map((level) => ({
            level,
            format: LevelFormat.DECIMAL,
            text: `%${level + 1}.`,
            style: { paragraph: { indent: { left: 720 * (level + 1), hanging: 360 } } },
          })),
        },
      ],
    },
    sections: [{ children: blocks }],
  });
}

export async function packDocx(document: Document): Promise<Uint8Array> {
  return new Uint8Array(await (await Packer.toBlob(document)).arrayBuffer());
}
