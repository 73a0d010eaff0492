import type { Bridge } from './bridge';
import { errorText } from './bridge';
import type { PageHost } from './page_host';
import { kProgramVersion } from './program_version';

// The update check as the page holds it: one answer at a time, shared by the start-up
// check and the "关于" panel, and nothing stored across runs.

// The answer of `check_for_update`, in the page's own names.
export interface UpdateInfo {
  updateAvailable: boolean;
  currentVersion: string;
  latestVersion: string;
  downloadUrl: string;
  releaseNotes: string[];
  usedFallback: boolean;
  statusMessage: string | null;
}

export interface UpdateAnswer {
  update_available: boolean;
  current_version: string;
  latest_version: string;
  download_url: string;
  release_notes: string[];
  used_fallback: boolean;
  status_message: string | null;
}

export function fromAnswer(answer: UpdateAnswer): UpdateInfo {
  return {
    updateAvailable: answer.update_available === true,
    currentVersion: String(answer.current_version ?? ''),
    latestVersion: String(answer.latest_version ?? ''),
    downloadUrl: String(answer.download_url ?? ''),
    releaseNotes: Array.isArray(answer.release_notes) ? answer.release_notes.map(String) : [],
    usedFallback: answer.used_fallback === true,
    statusMessage: typeof answer.status_message === 'string' ? answer.status_message : null,
  };
}

// "1.4.0" and "1.4" read "1.4", "1.4.3" stays; any other text is only trimmed.
export function normaliseVersion(text: string): string {
  const trimmed = text.trim();
  const parts = /^(\d+)\.(\d+)(?:\.(\d+))?$/.exec(trimmed);
  if (!parts) return trimmed;
  const [, major, minor, patch] = parts;
  return patch === undefined || patch === '0' ? `${major}.${minor}` : `${major}.${minor}.${patch}`;
}

// A published address is opened only on the maker's download site over https; anything
// else (another host, plain http, a file: or javascript: address) stays text.
export function downloadLinkAllowed(url: string, downloadHost: string): boolean {
  if (!downloadHost) return false;
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  return parsed.protocol === 'https:' && parsed.hostname.toLowerCase() === downloadHost.toLowerCase();
}

export interface UpdateSites {
  siteUrl: string;
  downloadHost: string;
}

// Fixed when the program is built, like the manifest address of the native check; empty
// where nothing set them (the logic tests), which opens nothing.
declare const __QVL_UPDATE_SITE__: string;
declare const __QVL_DOWNLOAD_HOST__: string;
export const kUpdateSites: UpdateSites = {
  siteUrl: typeof __QVL_UPDATE_SITE__ === 'string' ? __QVL_UPDATE_SITE__ : '',
  downloadHost: typeof __QVL_DOWNLOAD_HOST__ === 'string' ? __QVL_DOWNLOAD_HOST__ : '',
};

export type UpdateSnapshot =
  | { kind: 'idle' }
  | { kind: 'running'; previous: UpdateInfo | null }
  | { kind: 'answered'; info: UpdateInfo }
  | { kind: 'failed'; error: string; previous: UpdateInfo | null };

export class UpdateChecker {
  private snapshot: UpdateSnapshot = { kind: 'idle' };
  private running: Promise<void> | null = null;
  private version: Promise<string> | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly bridge: Bridge) {}

  state(): UpdateSnapshot {
    return this.snapshot;
  }

  held(): UpdateInfo | null {
    const s = this.snapshot;
    if (s.kind === 'answered') return s.info;
    if (s.kind === 'idle') return null;
    return s.previous;
  }

  // The program's version as the shell reports it, normalised; the built-in one when the
  // shell cannot say.
  currentVersion(): Promise<string> {
    this.version ??= this.bridge
      .invoke('plugin:app|version')
      .then((v) => (typeof v === 'string' && v.trim() !== '' ? normaliseVersion(v) : normaliseVersion(kProgramVersion)))
      .catch(() => normaliseVersion(kProgramVersion));
    return this.version;
  }

  // Subscribes to every change of the state; answers the unsubscribe.
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // One check at a time: a second call while one runs waits for the same one.
  check(): Promise<void> {
    if (this.running) return this.running;
    this.set({ kind: 'running', previous: this.held() });
    this.running = (async () => {
      try {
        const currentVersion = await this.currentVersion();
        const answer = await this.bridge.invoke('check_for_update', { currentVersion });
        this.set({ kind: 'answered', info: fromAnswer(answer) });
      } catch (error) {
        this.set({ kind: 'failed', error: errorText(error), previous: this.held() });
      } finally {
        this.running = null;
      }
    })();
    return this.running;
  }

  private set(next: UpdateSnapshot): void {
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }
}

const checkers = new WeakMap<PageHost, UpdateChecker>();

export function updateChecker(host: PageHost): UpdateChecker {
  let checker = checkers.get(host);
  if (!checker) {
    checker = new UpdateChecker(host.bridge);
    checkers.set(host, checker);
  }
  return checker;
}

// The page's start-up check: quiet unless a newer version is published.
export async function checkAtStartup(host: PageHost): Promise<void> {
  const checker = updateChecker(host);
  await checker.check();
  const state = checker.state();
  if (state.kind === 'answered' && state.info.updateAvailable) {
    host.notices.info(`发现新版本 v${normaliseVersion(state.info.latestVersion)}，可在设置 → 关于 中下载`);
  }
}

// Runs once the page's own start-up is done (the vault shown or its failure told), so the
// first note is not kept waiting and the notice is not lost among the start-up's own.
export function installUpdateCheck(host: PageHost): void {
  const root = document.documentElement;
  const ready = () => root.dataset['ready'] === 'true';
  if (ready()) {
    void checkAtStartup(host);
    return;
  }
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    observer.disconnect();
    void checkAtStartup(host);
  });
  observer.observe(root, { attributes: true, attributeFilter: ['data-ready'] });
}
