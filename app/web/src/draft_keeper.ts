import type { Bridge } from './bridge';

// The open note's unsaved text, as the program keeps it for the page.
export interface PageDraft {
  path: string;
  text: string;
}

// Quiet time after the last change before the program is told, and the longest a run of
// changes goes untold: typing in a long note sends its text a few times a second at most.
const kQuietMs = 400;
const kLongestMs = 3000;

// Hands the open note's unsaved text to the program, which outlives the page's process: a
// page loaded again after that process died takes the text back instead of losing it.
export class DraftKeeper {
  private timer: number | undefined;
  private since = 0;
  private kept = false;

  constructor(
    private readonly bridge: Bridge,
    private readonly current: () => PageDraft | null,
  ) {}

  // The note's saved state changed (an edit, a save, another note opened).
  changed(): void {
    const now = Date.now();
    if (this.timer === undefined) this.since = now;
    else if (now - this.since >= kLongestMs) return;
    window.clearTimeout(this.timer);
    this.timer = window.setTimeout(() => this.send(), kQuietMs);
  }

  // What an earlier page of this program left unsaved, once.
  take(): Promise<PageDraft | null> {
    return this.bridge.invoke('plugin:draft|take').catch(() => null);
  }

  private send(): void {
    this.timer = undefined;
    const draft = this.current();
    if (draft === null && !this.kept) return;
    this.kept = draft !== null;
    this.bridge.invoke('plugin:draft|keep', draft ? { ...draft } : { path: null }).catch(() => {});
  }
}
