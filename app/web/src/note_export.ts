import type { AgentExport } from './agent_relay';
import type { Bridge } from './bridge';
import { errorText } from './bridge';
import { element } from './dom';
import { type DocxImage, noteToDocx, packDocx } from './note_docx';
import { fragmentHtml, imageType, localImagePath, readLocalFile, renderNote } from './note_html';
import { printHtmlToPdf, openPrintPreview } from './note_print';
import { htmlDocument, listImageReferences, noteToPlainText } from './note_render';
import type { PageHost } from './page_host';
import { addShortcut } from './shortcuts';
import { baseName, noteTitle } from './vault_paths';

// Every export of the open note. The page renders each one itself; the native side only
// asks where to put it (the save dialog), writes the bytes, packs the ZIP and prints a
// print window into a PDF.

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
  await bridge.invoke('write_binary_file', { path, data: Array.from(bytes) });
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
  return packDocx(noteToDocx(source.markdown, { title: source.title, images }));
}

export async function renderPdf(bridge: Bridge, source: ExportSource, destination: string): Promise<void> {
  await printHtmlToPdf(bridge, await renderHtmlFile(bridge, source), destination);
}

// Where an image goes in the archive: beside the note as the note refers to it, so the
// unpacked note shows it; an image from outside the note's folder goes to "assets/".
export function zipImagePath(notePath: string, imagePath: string): string {
  const folder = notePath.slice(0, notePath.lastIndexOf('/') + 1);
  return imagePath.startsWith(folder) ? imagePath.slice(folder.length) : `assets/${baseName(imagePath)}`;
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
// field the words.
async function copyToClipboard(bridge: Bridge, source: ExportSource): Promise<void> {
  const html = fragmentHtml(await renderNote(bridge, source.vaultPath, source.notePath, source.markdown));
  const text = noteToPlainText(source.markdown);
  if (typeof ClipboardItem !== 'undefined' && navigator.clipboard?.write) {
    try {
      await navigator.clipboard.write([
        new ClipboardItem({ 'text/html': new Blob([html], { type: 'text/html' }), 'text/plain': new Blob([text], { type: 'text/plain' }) }),
      ]);
      return;
    } catch {
      // The web view refused; the copy event below works in any case.
    }
  }
  const onCopy = (event: ClipboardEvent) => {
    event.preventDefault();
    event.clipboardData?.setData('text/html', html);
    event.clipboardData?.setData('text/plain', text);
  };
  document.addEventListener('copy', onCopy, { once: true });
  const copied = document.execCommand('copy');
  document.removeEventListener('copy', onCopy);
  if (!copied) throw new Error('无法写入剪贴板');
}

async function chooseDestination(bridge: Bridge, source: ExportSource, kind: ExportKind): Promise<string | null> {
  const { extension, filter } = kFileKinds[kind];
  return bridge.invoke<string | null>('plugin:dialog|save', {
    title: `导出为${filter}`,
    defaultPath: `${source.title}.${extension}`,
    filters: [{ name: filter, extensions: [extension] }],
  });
}

// Writes one export of `source` to a file the person picks; false when they cancelled.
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

function currentSource(host: PageHost): ExportSource | null {
  const vaultPath = host.vaultPath();
  const note = host.currentNote();
  if (vaultPath === null || note === null) return null;
  return { vaultPath, notePath: note.path, title: noteTitle(note.relative), markdown: host.editor.text() };
}

interface MenuItem {
  id: string;
  label: string;
  run(source: ExportSource): Promise<string | null>;
}

function menuItems(host: PageHost): MenuItem[] {
  const file = (kind: ExportKind) => (source: ExportSource) => exportToFile(host.bridge, source, kind);
  return [
    { id: 'export-html', label: 'HTML 网页…', run: file('html') },
    { id: 'export-pdf', label: 'PDF 文档…', run: file('pdf') },
    { id: 'export-docx', label: 'Word 文档…', run: file('docx') },
    { id: 'export-text', label: '纯文本…', run: file('text') },
    { id: 'export-zip', label: 'ZIP 压缩包（含图片）…', run: file('zip') },
    {
      id: 'export-copy',
      label: '复制到剪贴板',
      run: async (source) => {
        await copyToClipboard(host.bridge, source);
        return '剪贴板';
      },
    },
    {
      id: 'export-print',
      label: '打印…',
      run: async (source) => {
        await openPrintPreview(host.bridge, await renderHtmlFile(host.bridge, source), `打印 · ${source.title}`);
        return null;
      },
    },
  ];
}

// The note bar's "导出" button and its menu: arrow keys move, Enter picks, Escape closes.
export function installNoteExport(host: PageHost): void {
  const button = element('button', { type: 'button', id: 'export-note', 'aria-haspopup': 'menu', 'aria-expanded': 'false', title: '导出 (Ctrl+Shift+E)' }, '导出');
  const menu = element('div', { class: 'export-menu', id: 'export-menu', role: 'menu', 'aria-label': '导出笔记', hidden: '' });
  let running = false;
  const close = (refocus: boolean) => {
    menu.hidden = true;
    button.setAttribute('aria-expanded', 'false');
    if (refocus) button.focus();
  };
  const open = () => {
    if (running) return;
    if (!currentSource(host)) {
      host.notices.error('没有打开的笔记', '无法导出');
      return;
    }
    const rect = button.getBoundingClientRect();
    menu.style.top = `${rect.bottom + 4}px`;
    menu.style.left = `${Math.max(8, rect.right - 220)}px`;
    menu.hidden = false;
    button.setAttribute('aria-expanded', 'true');
    menu.querySelector<HTMLButtonElement>('[role=menuitem]')?.focus();
  };
  const pick = async (item: MenuItem) => {
    close(true);
    const source = currentSource(host);
    if (!source || running) return;
    running = true;
    button.disabled = true;
    button.textContent = '正在导出…';
    try {
      const written = await item.run(source);
      if (written !== null) host.notices.info(`已导出到 ${written}`);
    } catch (error) {
      host.notices.error(errorText(error), '导出失败');
    } finally {
      running = false;
      button.disabled = false;
      button.textContent = '导出';
    }
  };
  for (const item of menuItems(host)) {
    const entry = element('button', { type: 'button', role: 'menuitem', id: item.id, tabindex: '-1' }, item.label);
    entry.addEventListener('click', () => void pick(item));
    menu.append(entry);
  }
  menu.addEventListener('keydown', (event) => {
    const entries = Array.from(menu.querySelectorAll<HTMLButtonElement>('[role=menuitem]'));
    const at = entries.indexOf(document.activeElement as HTMLButtonElement);
    const move = (to: number) => entries[(to + entries.length) % entries.length]?.focus();
    if (event.key === 'ArrowDown') move(at + 1);
    else if (event.key === 'ArrowUp') move(at - 1);
    else if (event.key === 'Home') move(0);
    else if (event.key === 'End') move(entries.length - 1);
    else if (event.key === 'Escape' || event.key === 'Tab') close(event.key === 'Escape');
    else return;
    event.preventDefault();
  });
  menu.addEventListener('focusout', (event) => {
    if (!menu.contains(event.relatedTarget as Node | null) && event.relatedTarget !== button) close(false);
  });
  button.addEventListener('click', () => (menu.hidden ? open() : close(true)));
  button.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') {
      event.preventDefault();
      open();
    }
  });
  document.body.append(menu);
  host.addNoteAction(button);
  addShortcut({ keys: 'Ctrl+Shift+E', label: '导出笔记', run: open });
}
