import type { AiAssistResult, AiConfigView, AiTestResult } from './ai_commands';
import type { PageDraft } from './draft_keeper';
import type { NoteLinkContext, OutlineItem } from './link_panel';
import type { UpdateAnswer } from './update_check';
import type { SearchHit } from './vault_search';
import type { WebDavPushResult } from './webdav_schedule';
import type { WebDavConfigView } from './webdav_form';
import type { HeadingItem, ResolvedNote } from './wiki_links';

// Every command the page may call, with the arguments it sends and what it answers. The
// program's own commands match its command table (a test compares the two both ways); the
// shell's built-ins are the names with a colon. Answers the page checks itself are
// `unknown`. An argument the program reads as bytes is a `Uint8Array`: the bridge sends it
// as bytes beside the other arguments, never as JSON.
type None = Record<string, never>;
type Vault = { vaultPath: string };
type Of<Args, Result> = { args: Args; result: Result };

export interface Commands {
  exit_app: Of<None, null>;
  load_config: Of<None, unknown>;
  save_config: Of<{ config: object }, null>;
  take_opened_files: Of<None, unknown>;
  read_file: Of<{ path: string }, string>;
  read_file_snapshot: Of<{ path: string; vaultPath?: string | null }, unknown>;
  write_file: Of<
    {
      path: string;
      content: string;
      vaultPath?: string | null;
      agentGeneration?: string | null;
      expectedRevision?: string | null;
      allowedSyncTarget?: string | null;
    },
    string | null
  >;
  ensure_inbox: Of<Vault, string>;
  copy_image_to_vault: Of<Vault & { sourcePath: string; noteRelative: string }, string>;
  write_temp_print_html: Of<{ content: string }, string>;
  import_external_markdown: Of<Vault & { sourcePath: string; targetFolderRelative?: string | null }, string>;
  create_folder: Of<Vault & { relativePath: string }, null>;
  create_note: Of<Vault & { relativePath: string }, string>;
  delete_folder: Of<Vault & { folderRelative: string }, null>;
  delete_note: Of<Vault & { filePath: string }, null>;
  ensure_default_vault: Of<None, string>;
  list_vault_files: Of<Vault, unknown>;
  load_vault_order: Of<Vault, unknown>;
  move_folder: Of<Vault & { folderRelative: string; targetParentRelative: string }, string>;
  move_note: Of<Vault & { filePath: string; targetFolderRelative: string }, string>;
  rename_folder: Of<Vault & { folderRelative: string; newName: string }, string>;
  read_binary_file: Of<{ path: string }, number[]>;
  rename_note: Of<Vault & { filePath: string; newName: string }, string>;
  resolve_vault_path: Of<Vault, string>;
  save_vault_order: Of<Vault & { order: Record<string, string[]> }, null>;
  write_binary_file: Of<{ path: string; data: Uint8Array }, null>;
  write_zip_archive: Of<{ destPath: string; entries: object[] }, null>;
  update_link_index_for_file: Of<Vault & { relativePath: string }, unknown>;
  get_note_link_context: Of<Vault & { relativePath: string }, NoteLinkContext>;
  list_note_headings: Of<Vault & { target: string }, HeadingItem[]>;
  list_note_outline: Of<Vault & { target: string }, OutlineItem[]>;
  list_wiki_link_suggestions: Of<Vault & { query: string }, string[]>;
  read_wiki_embed: Of<Vault & { target: string; headingPath?: string | null }, string>;
  rebuild_vault_link_index: Of<Vault, unknown>;
  resolve_wiki_target: Of<Vault & { target: string }, ResolvedNote | null>;
  search_vault: Of<Vault & { query: string; limit?: number | null }, SearchHit[]>;
  agent_bind_vault: Of<Vault, null>;
  agent_load_access: Of<None, unknown>;
  agent_history: Of<None, unknown>;
  agent_frontend_reply: Of<{ id: string; response: unknown }, null>;
  agent_save_access: Of<{ config: object }, null>;
  agent_restore: Of<{ operationId: string }, unknown>;
  load_ai_config: Of<None, AiConfigView>;
  chat_completion: Of<{ request: object; requestId?: string | null }, unknown>;
  ai_assist: Of<{ request: object; requestId?: string | null }, AiAssistResult>;
  cancel_ai_request: Of<{ requestId: string }, null>;
  clear_ai_api_key: Of<None, null>;
  render_vorrin_diagram: Of<{ request: object }, { gif: string; png: string; excalidraw: string }>;
  save_ai_config: Of<{ config: object }, null>;
  test_ai_connection: Of<{ requestId?: string | null }, AiTestResult>;
  vorrin_renderer_status: Of<None, unknown>;
  push_vault_to_webdav: Of<Vault, WebDavPushResult>;
  backup_vault_to_webdav: Of<Vault, WebDavPushResult>;
  test_webdav_connection: Of<{ config?: object | null }, { ok: boolean; message: string }>;
  check_for_update: Of<{ currentVersion: string }, UpdateAnswer>;
  clear_webdav_password: Of<None, null>;
  load_webdav_config: Of<None, WebDavConfigView>;
  save_webdav_config: Of<{ config: object }, WebDavConfigView>;

  'plugin:app|version': Of<None, string>;
  'plugin:clipboard|read_image': Of<None, { type: string; base64: string } | null>;
  'plugin:clipboard|write_html': Of<{ html: string; text: string }, null>;
  'plugin:dialog|open': Of<{ directory?: boolean; multiple?: boolean; title: string; defaultPath?: string; filters?: object[] }, unknown>;
  'plugin:dialog|save': Of<{ title: string; defaultPath?: string; filters?: object[] }, string | null>;
  'plugin:draft|keep': Of<{ path: string | null; text?: string }, null>;
  'plugin:draft|take': Of<None, PageDraft | null>;
  'plugin:event|emit': Of<{ event: string; payload: unknown }, null>;
  'plugin:opener|open_url': Of<{ url: string }, null>;
  'plugin:webview|print_to_pdf': Of<{ path: string }, null>;
  'plugin:window|close': Of<{ label: string }, null>;
  'plugin:window|create': Of<{ label: string; url: string; title: string }, null>;
  'plugin:window|set_focus': Of<{ label: string }, null>;
  'plugin:window|set_title': Of<{ label: string; title: string }, null>;
  'plugin:window|show': Of<{ label: string }, null>;
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandResult<K extends CommandName> = Commands[K]['result'];
