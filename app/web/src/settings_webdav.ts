import { errorText } from './bridge';
import { element } from './dom';
import type { PageHost } from './page_host';
import {
  configFromForm,
  digitsOnly,
  insecureAddressWarning,
  intervalMinutes,
  kDefaultRemotePath,
  type WebDavConfigView,
} from './webdav_form';
import { kConfigChangedEvent, kPushedEvent, lastWebDavPush, pushNow } from './webdav_schedule';

// The settings tab "同步": the WebDAV backup's address, account, folder and interval, with
// a connection test of the form as it stands and a backup at once, whatever the schedule. The stored password never comes back to the page.

function field(label: string, input: HTMLInputElement, extra?: HTMLElement): HTMLElement {
  const row = element('label', { class: 'webdav-field' });
  const caption = element('span', { class: 'webdav-label' }, label);
  if (extra) caption.append(extra);
  row.append(caption, input);
  return row;
}

function checkbox(id: string, label: string): { row: HTMLElement; input: HTMLInputElement } {
  const input = element('input', { type: 'checkbox', id });
  const row = element('label', { class: 'webdav-check' });
  row.append(input, element('span', {}, label));
  return { row, input };
}

export function fillWebDavPanel(panel: HTMLElement, host: PageHost): void {
  panel.classList.add('webdav-panel');
  const heading = element('div', { class: 'webdav-heading' });
  heading.append(element('strong', {}, '同步'), element('span', { class: 'muted' }, 'WebDAV · 测试版'));
  const beta = element(
    'p',
    { class: 'webdav-notice' },
    'WebDAV / NAS 同步为测试功能，尚未在全部设备上充分验证。如遇连接或推送问题，欢迎反馈。',
  );
  const enabled = checkbox('webdav-enabled', '启用 WebDAV 定时推送（本地 → 远程）');
  const url = element('input', { type: 'url', id: 'webdav-url', class: 'modal-input', placeholder: 'https://nas.example.com:5006/webdav' });
  const warning = element('p', { id: 'webdav-http-warning', class: 'webdav-warning', role: 'alert' });
  warning.hidden = true;
  const username = element('input', { type: 'text', id: 'webdav-username', class: 'modal-input', autocomplete: 'username' });
  const password = element('input', { type: 'password', id: 'webdav-password', class: 'modal-input', autocomplete: 'new-password' });
  const savedHint = element('span', { class: 'muted', id: 'webdav-password-saved' }, '（已保存，留空则不修改）');
  const clear = element('button', { type: 'button', id: 'webdav-clear-password' }, '清除已保存密码');
  const remote = element('input', { type: 'text', id: 'webdav-remote', class: 'modal-input', placeholder: kDefaultRemotePath });
  const minutes = element('input', { type: 'text', id: 'webdav-interval', class: 'modal-input', inputmode: 'numeric' });
  const insecure = checkbox('webdav-insecure', '信任自签名证书（群晖 HTTPS 常用）');
  const save = element('button', { type: 'button', id: 'webdav-save', class: 'primary' }, '保存');
  const test = element('button', { type: 'button', id: 'webdav-test' }, '测试连接');
  const push = element('button', { type: 'button', id: 'webdav-push' }, '立即备份');
  const status = element('p', { id: 'webdav-status', class: 'webdav-status', role: 'status', 'aria-live': 'polite' });
  const lastLine = element('p', { id: 'webdav-last', class: 'muted' });
  const note = element(
    'p',
    { class: 'muted' },
    '按间隔将本地笔记库中已保存的笔记增量推送到 WebDAV（群晖 NAS 等）；编辑中的笔记会自动保存。不做双向冲突合并，远程以本地为准。',
  );

  let hasPassword = false;
  const showPassword = () => {
    savedHint.hidden = !hasPassword;
    clear.hidden = !hasPassword;
  };
  const fill = (view: WebDavConfigView) => {
    enabled.input.checked = view.enabled;
    url.value = view.url;
    username.value = view.username;
    password.value = '';
    remote.value = view.remotePath || kDefaultRemotePath;
    minutes.value = intervalMinutes(view.syncIntervalMs);
    insecure.input.checked = view.acceptInvalidCerts;
    hasPassword = view.hasPassword;
    showPassword();
    warn();
  };
  const warn = () => {
    const text = insecureAddressWarning(url.value);
    warning.textContent = text ?? '';
    warning.hidden = text === null;
  };
  const showLast = () => {
    const last = lastWebDavPush();
    if (!last) {
      lastLine.textContent = '本次运行尚未推送';
      return;
    }
    const when = last.at.toLocaleString('zh-CN');
    lastLine.textContent = last.result
      ? `上次推送：${when}，上传 ${last.result.uploaded} 个，跳过 ${last.result.skipped} 个`
      : `上次推送：${when}，失败：${last.error ?? ''}`;
  };
  const formConfig = () =>
    configFromForm({
      enabled: enabled.input.checked,
      url: url.value,
      username: username.value,
      password: password.value,
      remotePath: remote.value,
      minutes: minutes.value,
      acceptInvalidCerts: insecure.input.checked,
    });
  const saveForm = async () => {
    let view: WebDavConfigView;
    try {
      view = await host.bridge.invoke('save_webdav_config', { config: formConfig() });
    } catch (error) {
      // Nothing may look saved that was not: the hint follows what is stored now, and
      // goes when that cannot even be read.
      hasPassword = await host.bridge
        .invoke('load_webdav_config')
        .then((stored) => stored.hasPassword)
        .catch(() => false);
      showPassword();
      throw error;
    }
    fill(view);
    window.dispatchEvent(new CustomEvent(kConfigChangedEvent));
  };
  const busy = async (button: HTMLButtonElement, label: string, work: () => Promise<void>) => {
    const idle = button.textContent ?? '';
    for (const b of [save, test, push]) b.disabled = true;
    button.textContent = label;
    try {
      await work();
    } catch (error) {
      status.textContent = errorText(error);
      status.dataset['state'] = 'failed';
    } finally {
      button.textContent = idle;
      for (const b of [save, test, push]) b.disabled = false;
    }
  };

  url.addEventListener('input', warn);
  minutes.addEventListener('input', () => {
    const digits = digitsOnly(minutes.value);
    if (digits !== minutes.value) minutes.value = digits;
  });
  clear.addEventListener('click', async () => {
    try {
      await host.bridge.invoke('clear_webdav_password');
      hasPassword = false;
      password.value = '';
      showPassword();
      status.textContent = '已清除保存的密码';
      status.dataset['state'] = 'done';
    } catch (error) {
      status.textContent = errorText(error);
      status.dataset['state'] = 'failed';
    }
  });
  save.addEventListener('click', () =>
    busy(save, '保存中…', async () => {
      await saveForm();
      status.textContent = '同步设置已保存';
      status.dataset['state'] = 'done';
    }),
  );
  // The test tries what the form holds (an empty password: the stored one) and stores
  // nothing, so a guessed password never replaces the saved one.
  test.addEventListener('click', () =>
    busy(test, '测试中…', async () => {
      const answer = await host.bridge.invoke('test_webdav_connection', { config: formConfig() });
      status.textContent = answer.message;
      status.dataset['state'] = answer.ok ? 'done' : 'failed';
    }),
  );
  push.addEventListener('click', () =>
    busy(push, '备份中…', async () => {
      status.textContent = '正在同步笔记和附件…';
      status.dataset['state'] = 'busy';
      const result = await pushNow(host, 'manual');
      status.textContent = result.message;
      status.dataset['state'] = 'done';
    }),
  );
  window.addEventListener(kPushedEvent, showLast);

  const passwordExtra = element('span');
  passwordExtra.append(savedHint);
  const buttons = element('div', { class: 'webdav-buttons' });
  buttons.append(save, test, push);
  const addressRow = field('WebDAV 地址', url);
  addressRow.append(warning);
  panel.append(
    heading,
    beta,
    enabled.row,
    addressRow,
    field('用户名', username),
    field('密码', password, passwordExtra),
    clear,
    field('远程目录', remote),
    field('推送间隔（分钟）', minutes),
    insecure.row,
    buttons,
    status,
    lastLine,
    note,
  );
  fill({ enabled: false, url: '', username: '', remotePath: kDefaultRemotePath, syncIntervalMs: 300000, acceptInvalidCerts: false, hasPassword: false });
  showLast();
  host.bridge
    .invoke('load_webdav_config')
    .then(fill)
    .catch((error) => {
      status.textContent = errorText(error);
      status.dataset['state'] = 'failed';
    });
}
