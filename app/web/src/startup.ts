import { type AppConfig, isAppConfig } from './app_config';
import { type Bridge, errorText } from './bridge';
import type { OpenedFilesInbox } from './opened_files';
import { type VaultListing, type VaultOrder, isVaultListing, reconcileOrder } from './vault_order';

// A vault as the page shows it: its canonical text, its listing and its manual order.
export interface VaultState {
  vaultPath: string;
  listing: VaultListing;
  order: VaultOrder;
}

export interface StartupState {
  config: AppConfig | null;
  vault: VaultState | null;
  // The first failure, as the native part worded it; start-up stops there.
  error: string | null;
}

export async function loadSettings(bridge: Bridge): Promise<AppConfig> {
  const config = await bridge.invoke('load_config');
  if (!isAppConfig(config)) throw '设置的格式无效';
  return {
    vault_path: config.vault_path ?? null,
    last_opened_file: config.last_opened_file ?? null,
    recent_files: config.recent_files ?? [],
  };
}

export async function saveSettings(bridge: Bridge, config: AppConfig): Promise<void> {
  await bridge.invoke('save_config', { config });
}

// The listing with the saved order reconciled to it; the order file is written only when
// reconciling changed it, so opening a vault does not rewrite it every time; with
// `writeOrder` false, never.
export async function loadTree(bridge: Bridge, vaultPath: string, { writeOrder = true } = {}): Promise<VaultState> {
  // Both asked at once: the program still runs them in this order, and the page waits for
  // one answer instead of two in turn.
  const [listing, saved] = await Promise.all([
    bridge.invoke('list_vault_files', { vaultPath }),
    bridge.invoke('load_vault_order', { vaultPath }),
  ]);
  if (!isVaultListing(listing)) throw '笔记列表的格式无效';
  const { order, changed } = reconcileOrder(listing, (typeof saved === 'object' && saved !== null ? saved : {}) as VaultOrder);
  if (changed && writeOrder) await bridge.invoke('save_vault_order', { vaultPath, order });
  return { vaultPath, listing, order };
}

// The vault part of start-up, also run when the user picks another vault.
export async function openVault(
  bridge: Bridge,
  chosen: string,
  config: AppConfig,
): Promise<{ config: AppConfig; vault: VaultState }> {
  const vaultPath = await bridge.invoke('resolve_vault_path', { vaultPath: chosen });
  const sameVault = config.vault_path === vaultPath || config.vault_path === chosen;
  const next: AppConfig = {
    vault_path: vaultPath,
    last_opened_file: sameVault ? config.last_opened_file : null,
    recent_files: sameVault ? config.recent_files : [],
  };
  await saveSettings(bridge, next);
  // Sent together: the program runs them in this order, and the page waits for one answer
  // instead of two in turn. A failed binding still fails the opening.
  const [, vault] = await Promise.all([bridge.invoke('agent_bind_vault', { vaultPath }), loadTree(bridge, vaultPath)]);
  return { config: next, vault };
}

// Builds the vault's link index without waiting for it. The program runs its commands one
// at a time, so the page asks for it once the first note is shown: asked earlier, a large
// vault's rebuild would hold up the reading of that note.
export function rebuildLinkIndex(bridge: Bridge, vaultPath: string, report: (text: string) => void): void {
  bridge.invoke('rebuild_vault_link_index', { vaultPath }).catch((error) => report(errorText(error)));
}

// Start-up up to a shown vault: the settings, the default vault when none is set, the
// handed-over files (held by the inbox until the vault is shown), then the vault itself.
// `settings` is the settings already asked for, when the page asked before it was built.
export async function runStartup(
  bridge: Bridge,
  inbox: OpenedFilesInbox,
  settings: Promise<AppConfig> = loadSettings(bridge),
): Promise<StartupState> {
  const state: StartupState = { config: null, vault: null, error: null };
  try {
    let config = await settings;
    state.config = config;
    let chosen = config.vault_path;
    if (chosen === null || chosen === '') chosen = await bridge.invoke('ensure_default_vault');
    // The handed-over files are asked for first but not waited for: the inbox holds them
    // until the vault is shown, and the vault's own commands go out meanwhile. One turn of
    // the microtask queue lets the inbox send its request before the vault's first one.
    const drained = inbox.drain();
    await Promise.resolve();
    const opened = await openVault(bridge, chosen, config);
    await drained;
    config = opened.config;
    state.config = config;
    state.vault = opened.vault;
  } catch (error) {
    state.error = errorText(error);
  }
  return state;
}
