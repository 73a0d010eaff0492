import { element } from './dom';
import type { PageHost } from './page_host';
import { downloadLinkAllowed, kUpdateSites, normaliseVersion, updateChecker, type UpdateChecker, type UpdateInfo } from './update_check';

// The "关于" tab: the running version, the last check's answer and the maker's addresses.
// Addresses from the manifest are opened only when they lead to the download site.
export function fillAboutPanel(panel: HTMLElement, host: PageHost): void {
  const checker = updateChecker(host);
  panel.classList.add('about-panel');
  const version = element('p', { class: 'about-version', id: 'about-version' }, '版本 ');
  const versionText = element('strong', {}, `v${normaliseVersion(host.version)}`);
  version.append(versionText);
  void checker.currentVersion().then((v) => (versionText.textContent = `v${v}`));

  const result = element('div', { class: 'about-update', id: 'about-update', 'aria-live': 'polite' });
  const actions = element('div', { class: 'about-actions' });
  const checkButton = element('button', { type: 'button', class: 'primary', id: 'about-check-update' }, '检查更新');
  const siteButton = element('button', { type: 'button', id: 'about-open-site' }, '打开官网');
  actions.append(checkButton, siteButton);
  panel.append(
    element('p', { class: 'muted about-hint' }, '版本与更新'),
    element('p', {}, 'Quorvel：本地 Markdown 笔记，AI 助手经你同意后安全地读写。'),
    version,
    result,
    actions,
  );

  checkButton.addEventListener('click', () => void checker.check());
  siteButton.disabled = kUpdateSites.siteUrl === '';
  siteButton.addEventListener('click', () => open(host, kUpdateSites.siteUrl));

  // The panel lives while the settings are open: once it was shown and is gone again, it
  // stops following the checker.
  let shown = false;
  const alive = () => {
    if (panel.isConnected) return (shown = true);
    if (shown) {
      unsubscribe();
      observer.disconnect();
    }
    return !shown;
  };
  const unsubscribe = checker.subscribe(() => {
    if (alive()) drawResult(result, checkButton, checker, host);
  });
  drawResult(result, checkButton, checker, host);
  // Opening the tab runs the check when no answer is held yet.
  const maybeCheck = () => {
    if (alive() && !panel.hidden && checker.held() === null && checker.state().kind !== 'running') void checker.check();
  };
  const observer = new MutationObserver(maybeCheck);
  observer.observe(panel, { attributes: true, attributeFilter: ['hidden'] });
  queueMicrotask(maybeCheck);
}

function open(host: PageHost, url: string): void {
  host.bridge.invoke('plugin:opener|open_url', { url }).catch((error: unknown) => host.notices.error(String(error), '无法打开网页'));
}

function drawResult(box: HTMLElement, checkButton: HTMLButtonElement, checker: UpdateChecker, host: PageHost): void {
  const state = checker.state();
  const running = state.kind === 'running';
  checkButton.disabled = running;
  checkButton.textContent = running ? '检查中…' : '检查更新';
  box.dataset['state'] = state.kind;
  const info = checker.held();
  box.replaceChildren();
  if (!info && running) box.append(element('p', { class: 'muted' }, '正在获取最新版本信息…'));
  if (info) box.append(...describe(info, kUpdateSites.downloadHost, host));
  if (state.kind === 'failed') box.append(element('div', { class: 'about-failure', role: 'alert' }, state.error));
}

function describe(info: UpdateInfo, downloadHost: string, host: PageHost): HTMLElement[] {
  const latest = normaliseVersion(info.latestVersion);
  const parts: HTMLElement[] = [];
  if (info.updateAvailable) {
    const line = element('p', { class: 'about-latest', id: 'about-latest' }, `有新版本 v${latest} 可下载`);
    parts.push(line);
    if (downloadLinkAllowed(info.downloadUrl, downloadHost)) {
      const download = element('button', { type: 'button', id: 'about-download' }, '去官网下载');
      download.addEventListener('click', () => open(host, info.downloadUrl));
      parts.push(element('div', { class: 'about-actions' }));
      parts[parts.length - 1]!.append(download);
    } else if (info.downloadUrl) {
      // Not the download site: shown so the user can judge it, never opened from here.
      parts.push(element('p', { class: 'about-download-text', id: 'about-download-text' }, `下载地址：${info.downloadUrl}`));
    }
    if (info.releaseNotes.length > 0) {
      const notes = element('section', { class: 'about-notes', id: 'about-notes' });
      notes.append(element('h3', {}, `v${latest} 有什么新东西`));
      const list = element('ul');
      for (const note of info.releaseNotes) list.append(element('li', {}, note));
      notes.append(list);
      parts.push(notes);
    }
  } else if (info.usedFallback) {
    // Only the built-in copy answered: nothing says whether a newer version is out.
    parts.push(element('p', { class: 'about-latest', id: 'about-latest' }, `未能检查更新，已与内置版本信息（v${latest}）比对`));
  } else {
    parts.push(element('p', { class: 'about-latest', id: 'about-latest' }, `当前已是最新版本（v${latest}）`));
  }
  if (info.statusMessage) parts.push(element('p', { class: 'muted about-note', id: 'about-note' }, info.statusMessage));
  return parts;
}
