import type { Bridge } from './bridge';

// Print windows ("print-*"): the main window writes the rendered page with
// `write_temp_print_html`, opens a window on print.html that shows it, and closes the
// window again when the page there says it is done. The print window may not steer
// windows itself, so it says so through this event.

export const kPrintWindowEvent = 'qvl-print-window';
export const kPrintStateClosing = 'close';
export const kPrintStatePrinted = 'printed';
export const kPrintStateFailed = 'failed';

// Longer than any page takes, shorter than the assistant's wait for an export.
const kPdfTimeoutMs = 100_000;

export interface PrintWindowMessage {
  label: string;
  state: string;
  error?: string;
}

let nextWindow = 0;

function printWindowUrl(label: string, page: string, pdf: string | null): string {
  const query = new URLSearchParams({ label, page });
  if (pdf !== null) query.set('pdf', pdf);
  return `print.html?${query.toString()}`;
}

function isMessage(payload: unknown): payload is PrintWindowMessage {
  if (typeof payload !== 'object' || payload === null) return false;
  const p = payload as Record<string, unknown>;
  return typeof p['label'] === 'string' && typeof p['state'] === 'string';
}

async function openWindow(bridge: Bridge, html: string, pdf: string | null, title: string, until: (m: PrintWindowMessage) => boolean): Promise<PrintWindowMessage> {
  const page = await bridge.invoke('write_temp_print_html', { content: html });
  const label = `print-${Date.now()}-${nextWindow++}`;
  let unlisten = () => {};
  const done = new Promise<PrintWindowMessage>((resolve) => {
    unlisten = bridge.listen<unknown>(kPrintWindowEvent, (payload) => {
      if (isMessage(payload) && payload.label === label && until(payload)) resolve(payload);
    });
  });
  try {
    await bridge.invoke('plugin:window|create', { label, url: printWindowUrl(label, page, pdf), title });
  } catch (error) {
    unlisten();
    throw error;
  }
  if (pdf === null) {
    // The person prints from the window and closes it; the page does not wait for that.
    void done.then(() => closeWindow(bridge, label)).finally(unlisten);
    return { label, state: 'open' };
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<PrintWindowMessage>((resolve) => {
    timer = setTimeout(() => resolve({ label, state: kPrintStateFailed, error: '生成 PDF 超时' }), kPdfTimeoutMs);
  });
  try {
    return await Promise.race([done, timeout]);
  } finally {
    clearTimeout(timer);
    unlisten();
    await closeWindow(bridge, label);
  }
}

async function closeWindow(bridge: Bridge, label: string): Promise<void> {
  await bridge.invoke('plugin:window|close', { label }).catch(() => undefined);
}

// Shows `html` in a print window, from which the person prints through the system's print
// dialog; answers the window's label.
export async function openPrintPreview(bridge: Bridge, html: string, title: string): Promise<string> {
  const opened = await openWindow(bridge, html, null, title, (m) => m.state === kPrintStateClosing);
  return opened.label;
}

// Prints `html` into the PDF file `destination` with no dialog, through a print window
// that closes when it is done.
export async function printHtmlToPdf(bridge: Bridge, html: string, destination: string): Promise<void> {
  const answer = await openWindow(bridge, html, destination, '导出 PDF', (m) => m.state === kPrintStatePrinted || m.state === kPrintStateFailed);
  if (answer.state !== kPrintStatePrinted) throw new Error(answer.error ?? '生成 PDF 失败');
}
