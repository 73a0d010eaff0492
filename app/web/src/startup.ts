import { type AppConfig, isAppConfig } from './app_config';
import { type Bridge, errorText } from './bridge';

// What start-up found, for the view to show.
export interface StartupState {
  config: AppConfig | null;
  // Files handed to the program on its command line, to import once the vault is shown.
  openedFiles: string[];
  // The first failure, as the native part worded it; start-up stops there.
  error: string | null;
}

// The start-up sequence up to knowing which vault to show: the settings, then the files
// the program was opened with. Drains the opened files exactly once.
export async function runStartup(bridge: Bridge): Promise<StartupState> {
  const state: StartupState = { config: null, openedFiles: [], error: null };
  try {
    const config = await bridge.invoke('load_config');
    if (!isAppConfig(config)) throw '设置的格式无效';
    state.config = {
      vault_path: config.vault_path ?? null,
      last_opened_file: config.last_opened_file ?? null,
      recent_files: config.recent_files ?? [],
    };
    const files = await bridge.invoke<unknown>('take_opened_files');
    if (Array.isArray(files)) state.openedFiles = files.filter((f): f is string => typeof f === 'string');
  } catch (error) {
    state.error = errorText(error);
  }
  return state;
}
