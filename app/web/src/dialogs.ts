import { element } from './dom';

// The page's own modal dialogs: keyboard first (Enter takes the default, Escape cancels),
// focus returns to where it was.

export interface Choice<T> {
  label: string;
  value: T;
  primary?: boolean;
  danger?: boolean;
}

export function openModal(title: string, id: string): { box: HTMLElement; body: HTMLElement; close: () => void } {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  const backdrop = element('div', { class: 'modal-backdrop' });
  const box = element('div', { class: 'modal', id, role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': `${id}-title` });
  box.append(element('h2', { id: `${id}-title`, class: 'modal-title' }, title));
  const body = element('div', { class: 'modal-body' });
  box.append(body);
  backdrop.append(box);
  document.body.append(backdrop);
  return {
    box,
    body,
    close() {
      backdrop.remove();
      previous?.focus();
    },
  };
}

export function choose<T>(title: string, message: string, choices: Choice<T>[], cancel: T, id = 'choice-dialog'): Promise<T> {
  return new Promise((resolve) => {
    const modal = openModal(title, id);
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
    modal.box.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        done(cancel);
      }
    });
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
    const modal = openModal(title, 'name-dialog');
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
      } else if (event.key === 'Escape') {
        event.preventDefault();
        done(null);
      }
    });
    input.focus();
    input.select();
  });
}
