import { type Bridge, errorText } from './bridge';

// Files handed to the program (its command line, a later launch, "open-file") wait in
// the program's own queue; `take_opened_files` hands each out once. The page takes them
// only here and never from the event's payload, so a file is imported exactly once
// however start-up and the events interleave. Until the vault is shown, taken files wait.
export class OpenedFilesInbox {
  private held: string[] = [];
  private deliver: ((paths: string[]) => void) | null = null;
  private draining: Promise<void> = Promise.resolve();

  constructor(
    private readonly bridge: Bridge,
    private readonly report: (text: string) => void,
  ) {}

  // Takes what the program queued; serial, so two drains never split one batch.
  drain(): Promise<void> {
    this.draining = this.draining.then(async () => {
      let taken: unknown;
      try {
        taken = await this.bridge.invoke('take_opened_files');
      } catch (error) {
        this.report(errorText(error));
        return;
      }
      if (!Array.isArray(taken)) return;
      for (const path of taken) if (typeof path === 'string' && !this.held.includes(path)) this.held.push(path);
      this.flush();
    });
    return this.draining;
  }

  // From now on taken files go to `deliver`, those held so far at once.
  ready(deliver: (paths: string[]) => void): void {
    this.deliver = deliver;
    this.flush();
  }

  private flush(): void {
    if (this.deliver === null || this.held.length === 0) return;
    const paths = this.held;
    this.held = [];
    this.deliver(paths);
  }
}
