import type { AgentExport } from './agent_relay';
import type { Bridge } from './bridge';
import { type DocxImage, noteToDocx, packDocx } from './note_docx';
import { fragmentHtml, imageType, localImagePath, readEmbeds, readLocalFile, renderNote } from './note_html';
import { openPrintPreview, printHtmlToPdf } from './note_print';
import { htmlDocument, listImageReferences, noteToPlainText } from './note_render';
import { baseName, noteTitle } from './vault_paths';

// Every export of a note. The page renders each one itself; the native side only asks
// where to put it (the save dialog), writes the bytes, packs the ZIP and prints a print
// window into a PDF. This module and its libraries load on the first export.

// What an export renders: the editor's text, unsaved changes included.
export interface ExportSource {
  vaultPath: string;
  notePath: string;
  title: string;
  markdown: string;
}

export type ExportKind = 'html' | 'pdf' | 'docx' | 'text' | 'zip';

interface FileKind {
  extension: string;
  filter: string;
}

const kFileKinds: Record<ExportKind, FileKind> = {
  html: { extension: 'html', filter: 'HTML 网页' },
  pdf: { extension: 'pdf', filter: 'PDF 文档' },
  docx: { extension: 'docx', filter: 'Word 文档' },
  text: { extension: 'txt', filter: '纯文本' },
  zip: { extension: 'zip', filter: 'ZIP 压缩包' },
};

const kDocxTypes: Record<string, DocxImage['type']> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/bmp': 'bmp' };

export async function writeFileBytes(bridge: Bridge, path: string, bytes: Uint8Array): Promise<void> {
  await bridge.invoke('write_binary_file', { path, data: bytes });
}

// The note as a page that stands on its own: images inlined, so the file opens with them
// wherever it is copied. The print windows show the same page.
export async function renderHtmlFile(bridge: Bridge, source: ExportSource): Promise<string> {
  const body = await renderNote(bridge, source.vaultPath, source.notePath, source.markdown);
  return htmlDocument(source.title, fragmentHtml(body));
}

// Word takes PNG, JPEG, GIF and BMP as they are; any other image is drawn into a PNG.
async function docxImage(bridge: Bridge, path: string): Promise<DocxImage | null> {
  const bytes = await readLocalFile(bridge, path);
  const type = imageType(path);
  const blob = new Blob([bytes], { type });
  const bitmap = await createImageBitmap(blob);
  try {
    const known = kDocxTypes[type];
    if (known) return { data: bytes, type: known, width: bitmap.width, height: bitmap.height };
    const canvas = document.createElement('canvas');
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    canvas.getContext('2d')?.drawImage(bitmap, 0, 0);
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    if (!png) return null;
    return { data: new Uint8Array(await png.arrayBuffer()), type: 'png', width: bitmap.width, height: bitmap.height };
  } finally {
    bitmap.close();
  }
}

export async function renderDocx(bridge: Bridge, source: ExportSource): Promise<Uint8Array> {
  const images = new Map<string, DocxImage>();
  for (const reference of listImageReferences(source.markdown)) {
    const path = localImagePath(source.notePath, reference);
    if (path === null) continue;
    const image = await docxImage(bridge, path).catch(() => null);
    if (image) images.set(reference, image);
  }
  const embeds = await readEmbeds(bridge, source.vaultPath, source.markdown);
  return packDocx(noteToDocx(source.markdown, { title: source.title, images, embeds }));
}

export async function renderPdf(bridge: Bridge, source: ExportSource, destination: string): Promise<void> {
  await printHtmlToPdf(bridge, await renderHtmlFile(bridge, source), destination);
}

// Where an image goes in the archive: beside the note as the note refers to it, so the
// unpacked note shows it; an image from outside the note's folder goes to "assets/". A
// name an unpacker could read as a way out ("..", or "\", a separator on Windows) goes
// to "assets/" too, its "\" made "_", so the archive is still made and never climbs.
export function zipImagePath(notePath: string, imagePath: string): string {
  const folder = notePath.slice(0, notePath.lastIndexOf('/') + 1);
  const beside = imagePath.startsWith(folder) ? imagePath.slice(folder.length) : null;
  if (beside !== null && !beside.includes('\\') && beside.split('/').every((part) => part !== '' && part !== '.' && part !== '..')) return beside;
  const name = baseName(imagePath).replaceAll('\\', '_');
  return `assets/${name === '..' || name === '.' ? '_' : name}`;
}

export async function writeZip(bridge: Bridge, source: ExportSource, destination: string): Promise<void> {
  const entries: Array<{ zipPath: string; diskPath?: string; textContent?: string }> = [
    { zipPath: baseName(source.notePath), textContent: source.markdown },
  ];
  for (const reference of listImageReferences(source.markdown)) {
    const path = localImagePath(source.notePath, reference);
    if (path === null) continue;
    const zipPath = zipImagePath(source.notePath, path);
    if (!entries.some((entry) => entry.zipPath === zipPath)) entries.push({ zipPath, diskPath: path });
  }
  await bridge.invoke('write_zip_archive', { destPath: destination, entries });
}

// Rich and plain text together, so a word processor takes the formatting and a plain
// field the words. Through the program: the web view may write the clipboard only while
// it handles a key or a click of its own.
export async function copyToClipboard(bridge: Bridge, source: ExportSource): Promise<void> {
  const html = fragmentHtml(await renderNote(bridge, source.vaultPath, source.notePath, source.markdown));
  await bridge.invoke('plugin:clipboard|write_html', { html, text: noteToPlainText(source.markdown) });
}

async function chooseDestination(bridge: Bridge, source: ExportSource, kind: ExportKind): Promise<string | null> {
  const { extension, filter } = kFileKinds[kind];
  return bridge.invoke('plugin:dialog|save', {
    title: `导出为${filter}`,
    defaultPath: `${source.title}.${extension}`,
    filters: [{ name: filter, extensions: [extension] }],
  });
}

export async function printPreview(bridge: Bridge, source: ExportSource): Promise<void> {
  await openPrintPreview(bridge, await renderHtmlFile(bridge, source), `打印 · ${source.title}`);
}

// Writes one export of `source` to a file the person picks; null when they cancelled.
export async function exportToFile(bridge: Bridge, source: ExportSource, kind: ExportKind): Promise<string | null> {
  const destination = await chooseDestination(bridge, source, kind);
  if (destination === null || destination === '') return null;
  switch (kind) {
    case 'html':
      await writeFileBytes(bridge, destination, new TextEncoder().encode(await renderHtmlFile(bridge, source)));
      break;
    case 'text':
      await writeFileBytes(bridge, destination, new TextEncoder().encode(noteToPlainText(source.markdown)));
      break;
    case 'docx':
      await writeFileBytes(bridge, destination, await renderDocx(bridge, source));
      break;
    case 'pdf':
      await renderPdf(bridge, source, destination);
      break;
    case 'zip':
      await writeZip(bridge, source, destination);
      break;
  }
  return destination;
}

// An assistant's Word or PDF export ("export_note"): the same renderers, written to the
// program's temporary file, which the program then gives its final name.
export async function exportForAgent(bridge: Bridge, vaultPath: string, request: AgentExport): Promise<void> {
  const source: ExportSource = {
    vaultPath,
    notePath: request.notePath,
    title: request.title !== '' ? request.title : noteTitle(baseName(request.notePath)),
    markdown: request.markdown,
  };
  if (request.format === 'docx') await writeFileBytes(bridge, request.destination, await renderDocx(bridge, source));
  else await renderPdf(bridge, source, request.destination);
}
