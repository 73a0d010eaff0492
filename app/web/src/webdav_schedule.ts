import { errorText } from './bridge';
import { element } from './dom';
import type { PageHost } from './page_host';
import { scheduleArmed, scheduleDelayMs, type WebDavConfigView } from './webdav_form';

// The page's WebDAV push schedule: one push at a time per window, every configured
// interval (at least 30 s). Saving the settings starts the wait again; it pushes nothing
// by itself ("立即备份" is the way to push now).

export const kConfigChangedEvent = 'qvl:webdav-config-changed';
export const kPushedEvent = 'qvl:webdav-pushed';
const kRetryMs = 30000;
const kAfterVaultOpenedMs = 2000;

export interface WebDavPushResult {
  uploaded: number;
  skipped: number;
  message: string;
}

export interface LastPush {
  at: Date;
  result: WebDavPushResult | null;
  error: string | null;
}

let running: Promise<WebDavPushResult> | null = null;
let last: LastPush | null = null;

export function lastWebDavPush(): LastPush | null {
  return last;
}

export function webDavPushRunning(): boolean {
  return running !== null;
}

// Saves the open note, then pushes the vault: for the schedule only while scheduled
// pushing is on, by hand ('manual') whatever the schedule. A push already under way is
// joined rather than a second one started. Rejects with the failure text.
export function pushNow(host: PageHost, trigger: 'schedule' | 'manual'): Promise<WebDavPushResult> {
  if (running) return running;
  const vault = host.vaultPath();
  if (!vault || vault.trim() === '') return Promise.reject('没有打开的笔记库');
  const push = (async () => {
    try {
      await host.saveNow();
      const command = trigger === 'manual' ? 'backup_vault_to_webdav' : 'push_vault_to_webdav';
      const result = await host.bridge.invoke(command, { vaultPath: vault });
      last = { at: new Date(), result, error: null };
      return result;
    } catch (error) {
      last = { at: new Date(), result: null, error: errorText(error) };
      throw errorText(error);
    } finally {
      running = null;
      window.dispatchEvent(new CustomEvent(kPushedEvent));
    }
  })();
  running = push;
  return push;
}

export function installWebDavSchedule(host: PageHost): void {
  const state = element('span', { id: 'webdav-sync-state', class: 'webdav-sync-state', role: 'status' });
  host.layout.status.after(state);
  let timer: ReturnType<typeof setTimeout> | null = null;
  // Bumped whenever the vault changes: a push of an earlier vault shows no notice.
  let generation = 0;

  const show = (text: string, kind: 'busy' | 'done' | 'failed' | 'idle') => {
    state.textContent = text;
    state.dataset['state'] = kind;
  };

  const scheduled = async (mine: number) => {
    if (running) return;  // the push under way is enough for this turn
    show('正在同步笔记和附件…', 'busy');
    try {
      const result = await pushNow(host, 'schedule');
      if (mine !== generation) return;
      show(`定时同步：${result.message}`, 'done');
      host.notices.info(`定时同步：${result.message}`);
    } catch (error) {
      if (mine !== generation) return;
      show(`同步失败：${errorText(error)}`, 'failed');
      host.notices.error(`同步失败：${errorText(error)}`);
    }
  };

  const arm = async () => {
    if (timer) clearTimeout(timer);
    timer = null;
    const mine = generation;
    const vault = host.vaultPath();
    if (!vault || vault.trim() === '') return;
    let view: WebDavConfigView;
    try {
      view = await host.bridge.invoke('load_webdav_config');
    } catch (error) {
      if (mine !== generation) return;
      show(`读取同步设置失败：${errorText(error)}`, 'failed');
      timer = setTimeout(() => void arm(), kRetryMs);
      return;
    }
    if (mine !== generation) return;
    if (!scheduleArmed(view)) {
      show('', 'idle');
      return;
    }
    timer = setTimeout(async () => {
      await scheduled(mine);
      if (mine === generation) void arm();
    }, scheduleDelayMs(view));
  };

  window.addEventListener(kConfigChangedEvent, () => {
    generation += 1;
    void arm();
  });
  // Reading the schedule asks the keyring, on the program's one command thread: it waits
  // until the start-up's own commands have gone, and a vault opened meanwhile restarts it.
  let pendingArm: ReturnType<typeof setTimeout> | null = null;
  host.on('vault-opened', () => {
    generation += 1;
    if (pendingArm) clearTimeout(pendingArm);
    pendingArm = setTimeout(() => {
      pendingArm = null;
      void arm();
    }, kAfterVaultOpenedMs);
  });
  if (host.vaultPath()) void arm();
}
