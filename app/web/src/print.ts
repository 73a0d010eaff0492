import { type Bridge, errorText, nativeBridge } from './bridge';
import { element } from './dom';
import { sanitizeHtml } from './note_html';
import { kExportStyle } from './note_render';
import { kPrintStateClosing, kPrintStateFailed, kPrintStatePrinted, kPrintWindowEvent } from './note_print';
import { assetUrl } from './vault_paths';

// The print window: it shows the page the main window wrote for it, then either prints
// itself into the PDF file it was given (no dialog) or waits for the person to print it
// through the system's dialog. The page file is read as data and sanitised once more
// here: this window has the print built-ins, and nothing of a note may run in it.

const query = new URLSearchParams(location.search);
const label = query.get('label') ?? '';
const pagePath = query.get('page') ?? '';
const pdfPath = query.get('pdf');

function tell(bridge: Bridge, state: string, error?: string): Promise<unknown> {
  return bridge.invoke('plugin:event|emit', { event: kPrintWindowEvent, payload: { label, state, ...(error ? { error } : {}) } });
}

// Images and fonts take their place before the page is printed, so the PDF is whole.
async function settled(root: HTMLElement): Promise<void> {
  await Promise.all(
    Array.from(root.querySelectorAll('img')).map((image) =>
      image.complete ? Promise.resolve() : new Promise<void>((resolve) => {
        image.addEventListener('load', () => resolve(), { once: true });
        image.addEventListener('error', () => resolve(), { once: true });
      }),
    ),
  );
  await document.fonts.ready;
}

async function show(root: HTMLElement): Promise<void> {
  const answer = await fetch(assetUrl(pagePath));
  if (!answer.ok) throw new Error(`打印页不可读: ${pagePath}`);
  const page = new DOMParser().parseFromString(await answer.text(), 'text/html');
  document.title = page.title || document.title;
  // Our own rules, not the page file's: nothing from the file reaches this window unsanitised.
  document.head.append(element('style', {}, kExportStyle));
  root.replaceChildren(sanitizeHtml(page.body.innerHTML));
}

function toolbar(bridge: Bridge): HTMLElement {
  const bar = element('div', { class: 'print-bar', role: 'toolbar', 'aria-label': '打印' });
  const print = element('button', { type: 'button', class: 'primary', id: 'print-now' }, '打印…');
  const close = element('button', { type: 'button', id: 'print-close' }, '关闭');
  print.addEventListener('click', () => window.print());
  close.addEventListener('click', () => void tell(bridge, kPrintStateClosing));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') void tell(bridge, kPrintStateClosing);
  });
  bar.append(print, close);
  return bar;
}

async function run(): Promise<void> {
  const root = document.getElementById('print-root');
  if (!root || label === '' || pagePath === '') return;
  const bridge = nativeBridge();
  try {
    await show(root);
    await settled(root);
  } catch (error) {
    root.textContent = errorText(error);
    if (pdfPath !== null) await tell(bridge, kPrintStateFailed, errorText(error));
    return;
  }
  if (pdfPath === null) {
    const bar = toolbar(bridge);
    document.body.prepend(bar);
    bar.querySelector<HTMLButtonElement>('#print-now')?.focus();
    return;
  }
  try {
    await bridge.invoke('plugin:webview|print_to_pdf', { path: pdfPath });
    await tell(bridge, kPrintStatePrinted);
  } catch (error) {
    await tell(bridge, kPrintStateFailed, errorText(error));
  }
}

void run().finally(() => {
  document.documentElement.dataset['ready'] = 'true';
});
