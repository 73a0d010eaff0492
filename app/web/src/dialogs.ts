import { element } from './dom';

// The page's own modal dialogs: keyboard first (Enter takes the default, Escape cancels),
// focus returns to where it was.

export interface Choice<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

export interface ModalFrame {
  box: HTMLElement;
  // Where the dialog's content goes: the box itself for a `plain` frame.
  body: HTMLElement;
  close: () => void;
}

export interface ModalOptions {
  // Classes of the box beside "modal".
  className?: string;
  // A × in the title row, with this label for screen readers.
  closeLabel?: string;
  // No title row: the title only names the dialog for screen readers.
  untitled?: boolean;
  // The content goes straight into the box, without the body's padding.
  plain?: boolean;
  // What Esc (and the ×, and a click beside the box with `backdropCancels`) does; closes
  // the dialog unless given.
  cancel?: () => void;
  backdropCancels?: boolean;
}

// The one frame of the page's modal dialogs: a backdrop over the window, the box with its
// title, Esc to cancel and Tab kept inside the box, and the focus given back to where it
// was once the dialog closes. Esc belongs to the dialog on top: one opened over another
// (a confirmation over a panel) takes it first.
export function openModal(title: string, id: string, options: ModalOptions = {}): ModalFrame {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const backdrop = element('div', { class: 'modal-backdrop' });
  const naming: Record<string, string> = options.untitled ? { 'aria-label': title } : { 'aria-labelledby': `${id}-title` };
  const box = element('div', { class: ['modal', options.className ?? ''].join(' ').trim(), id, role: 'dialog', 'aria-modal': 'true', ...naming });
  const frame: ModalFrame = {
    box,
    body: box,
    close() {
      backdrop.remove();
      previous?.focus();
    },
  };
  const cancel = () => (options.cancel ?? frame.close)();
  if (!options.untitled) {
    const heading = element('h2', { id: `${id}-title`, class: 'modal-title' }, title);
    if (options.closeLabel === undefined) {
      box.append(heading);
    } else {
      const header = element('div', { class: 'settings-header' });
      const close = element('button', { type: 'button', class: 'icon-button', 'aria-label': options.closeLabel }, '×');
      close.addEventListener('click', cancel);
      header.append(heading, close);
      box.append(header);
    }
  }
  if (!options.plain) {
    frame.body = element('div', { class: 'modal-body' });
    box.append(frame.body);
  }
  const onTop = () => [...document.querySelectorAll('.modal-backdrop')].pop() === backdrop;
  let backwards = false;
  box.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !event.isComposing && onTop()) {
      event.preventDefault();
      cancel();
    } else if (event.key === 'Tab') {
      backwards = event.shiftKey;
      keepTabInside(box, event);
    }
  });
  // Whatever else took the focus out of the dialog on top (a click beside it, a control
  // that went away) gives it back.
  const holdFocus = (event: FocusEvent) => {
    if (!onTop() || box.contains(event.target as Node | null)) return;
    const controls = tabbable(box);
    (backwards ? controls[controls.length - 1] : controls[0])?.focus();
  };
  document.addEventListener('focusin', holdFocus);
  const close = frame.close;
  frame.close = () => {
    document.removeEventListener('focusin', holdFocus);
    close();
  };
  if (options.backdropCancels) {
    backdrop.addEventListener('mousedown', (event) => {
      if (event.target === backdrop) cancel();
    });
  }
  backdrop.append(box);
  document.body.append(backdrop);
  return frame;
}

// What Tab reaches in the box, in its order: shown controls that take the focus.
function tabbable(box: HTMLElement): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>('button, input, select, textarea, a[href], [tabindex]')].filter(
    (c) => c.tabIndex >= 0 && !c.hasAttribute('disabled') && c.getClientRects().length > 0,
  );
}

// Tab from the box's last control goes to its first, Shift+Tab from the first to the last.
function keepTabInside(box: HTMLElement, event: KeyboardEvent): void {
  const controls = tabbable(box);
  const first = controls[0];
  const last = controls[controls.length - 1];
  if (!first || !last) return;
  const at = document.activeElement;
  if (event.shiftKey && (at === first || !box.contains(at))) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (at === last || !box.contains(at))) {
    event.preventDefault();
    first.focus();
  }
}

export function choose<T>(title: string, message: string, choices: Choice<T>[], cancel: T, id = 'choice-dialog'): Promise<T> {
  return new Promise((resolve) => {
    const modal = openModal(title, id, { cancel: () => done(cancel) });
    modal.body.append(element('p', { class: 'modal-message' }, message));
    const row = element('div', { class: 'modal-actions' });
    const done = (value: T) => {
      modal.close();
      resolve(value);
    };
    let primary: HTMLButtonElement | null = null;
    for (const choice of choices) {
      const button = element('button', { type: 'button', class: choice.danger ? 'danger' : choice.primary ? 'primary' : '' }, choice.label);
      button.dataset['choice'] = String(choice.value);
      button.addEventListener('click', () => done(choice.value));
      row.append(button);
      if (choice.primary) primary = button;
    }
    modal.body.append(row);
    (primary ?? row.querySelector('button'))?.focus();
  });
}

export function confirmAction(title: string, message: string, confirmLabel: string): Promise<boolean> {
  return choose(title, message, [
    { label: '取消', value: false },
    { label: confirmLabel, value: true, primary: true, danger: true },
  ], false, 'confirm-dialog');
}

// Asks for a name; null when cancelled.
export function askText(title: string, label: string, initial: string): Promise<string | null> {
  return new Promise((resolve) => {
    const modal = openModal(title, 'name-dialog', { cancel: () => done(null) });
    const input = element('input', { type: 'text', class: 'modal-input', 'aria-label': label, id: 'name-dialog-input' });
    input.value = initial;
    modal.body.append(element('label', { class: 'modal-message', for: 'name-dialog-input' }, label), input);
    const row = element('div', { class: 'modal-actions' });
    const cancel = element('button', { type: 'button' }, '取消');
    const ok = element('button', { type: 'button', class: 'primary' }, '确定');
    row.append(cancel, ok);
    modal.body.append(row);
    const done = (value: string | null) => {
      modal.close();
      resolve(value);
    };
    cancel.addEventListener('click', () => done(null));
    ok.addEventListener('click', () => done(input.value.trim() === '' ? null : input.value.trim()));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        done(input.value.trim() === '' ? null : input.value.trim());
      }
    });
    input.focus();
    input.select();
  });
}
