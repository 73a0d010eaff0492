import { type Bridge, errorText } from './bridge';

// Native window and tray events: the window being hidden and the tray's quit. Saving is
// the caller's; quitting happens only after every pending change was saved.
export interface LifecycleHooks {
  // Saves everything pending; rejects with the reason when something could not be saved.
  saveAll(): Promise<void>;
  // Files a later launch handed over, to import and open.
  openFiles(paths: string[]): void;
  // A failure to show the user.
  report(text: string): void;
}

export const kWindowHide = 'app://window-hide';
export const kPrepareExit = 'app://prepare-exit';
export const kOpenFile = 'open-file';

export function installLifecycle(bridge: Bridge, hooks: LifecycleHooks): () => void {
  let exiting = false;
  const stops = [
    bridge.listen(kWindowHide, () => {
      hooks.saveAll().catch((error) => hooks.report(`保存失败：${errorText(error)}`));
    }),
    bridge.listen(kPrepareExit, async () => {
      if (exiting) return;
      exiting = true;
      try {
        await hooks.saveAll();
      } catch (error) {
        // Unsaved notes keep the program open; the user decides what to do.
        exiting = false;
        hooks.report(`未能保存全部更改，程序未退出：${errorText(error)}`);
        return;
      }
      try {
        await bridge.invoke('exit_app');
      } catch (error) {
        exiting = false;
        hooks.report(`退出失败：${errorText(error)}`);
      }
    }),
    bridge.listen<unknown>(kOpenFile, async (payload) => {
      // The files also wait in the native queue, so one sent before this page listened is
      // not lost; draining the queue takes each exactly once.
      const sent = Array.isArray(payload) ? payload.filter((p): p is string => typeof p === 'string') : [];
      let queued: string[] = [];
      try {
        const taken = await bridge.invoke<unknown>('take_opened_files');
        if (Array.isArray(taken)) queued = taken.filter((p): p is string => typeof p === 'string');
      } catch (error) {
        hooks.report(errorText(error));
      }
      const paths = [...new Set([...queued, ...sent])];
      if (paths.length > 0) hooks.openFiles(paths);
    }),
  ];
  return () => stops.forEach((stop) => stop());
}
