import { element } from './dom';
import { shownFault } from './fault_text';

// Non-blocking notices in a corner: a failure names its context apart from the cause (a
// code is left out), stays until closed; a plain notice goes by itself.
export interface Notices {
  // `context` says what the failure stopped, above the failure's own text. Answers what
  // takes the notice away once the failure no longer holds.
  error(text: string, context?: string): () => void;
  info(text: string): void;
}

export function mountNotices(root: HTMLElement): Notices {
  const area = element('div', { class: 'notices', id: 'notices', 'aria-live': 'polite' });
  root.append(area);
  const show = (kind: 'error' | 'info', text: string, context?: string) => {
    const { head, detail } = shownFault(text);
    const notice = element('div', { class: `notice ${kind}`, role: kind === 'error' ? 'alert' : 'status' });
    if (context !== undefined) notice.append(element('div', { class: 'notice-context' }, context));
    if (head !== null) notice.append(element('strong', { class: 'notice-code' }, head));
    notice.append(element('span', { class: 'notice-text' }, detail));
    const close = element('button', { class: 'notice-close', type: 'button', 'aria-label': '关闭提示' }, '×');
    close.addEventListener('click', () => notice.remove());
    notice.append(close);
    area.append(notice);
    while (area.childElementCount > 5) area.firstElementChild?.remove();
    if (kind === 'info') setTimeout(() => notice.remove(), 6000);
    return () => notice.remove();
  };
  return {
    error: (text, context) => show('error', text, context),
    info: (text) => void show('info', text),
  };
}
