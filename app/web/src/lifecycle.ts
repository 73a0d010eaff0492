import { type Bridge, errorText } from './bridge';

// Native window and tray events: the window being hidden and the tray's quit. Saving is
// the caller's; quitting happens only after every pending change was saved.
export interface LifecycleHooks {
  // Saves everything pending; rejects with the reason when something could not be saved.
  saveAll(): Promise<void>;
  // Files were handed over: take them from the program's queue.
  takeOpenedFiles(): void;
  // A failure to show the user: the command's text, and what it stopped.
  report(text: string, context?: string): void;
}

export const kWindowHide = 'app://window-hide';
export const kPrepareExit = 'app://prepare-exit';
export const kOpenFile = 'open-file';

export interface Lifecycle {
  // Quits as the tray's 退出 does (the program asks the same of the page on a logout):
  // saves everything pending, then ends the program.
  quit(): Promise<void>;
  stop(): void;
}

export function installLifecycle(bridge: Bridge, hooks: LifecycleHooks): Lifecycle {
  let exiting = false;
  const quit = async () => {
    if (exiting) return;
    exiting = true;
    try {
      await hooks.saveAll();
    } catch (error) {
      // Unsaved notes keep the program open; the user decides what to do.
      exiting = false;
      hooks.report(errorText(error), '未能保存全部更改，程序未退出');
      return;
    }
    try {
      await bridge.invoke('exit_app');
    } catch (error) {
      exiting = false;
      hooks.report(errorText(error), '退出失败');
    }
  };
  const stops = [
    bridge.listen(kWindowHide, () => {
      hooks.saveAll().catch((error) => hooks.report(errorText(error), '隐藏窗口前保存失败'));
    }),
    bridge.listen(kPrepareExit, quit),
    // The payload is not used: the same files wait in the program's queue, and taking
    // them only from there imports each once, also when start-up takes them meanwhile.
    bridge.listen(kOpenFile, () => hooks.takeOpenedFiles()),
  ];
  return { quit, stop: () => stops.forEach((stop) => stop()) };
}
