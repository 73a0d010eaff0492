// The program's settings as `load_config` answers them.
export interface AppConfig {
  vault_path: string | null;
  last_opened_file: string | null;
  recent_files: string[];
}

export function isAppConfig(value: unknown): value is AppConfig {
  if (typeof value !== 'object' || value === null) return false;
  const v = value as Record<string, unknown>;
  const optionalText = (x: unknown) => x === null || x === undefined || typeof x === 'string';
  return (
    optionalText(v['vault_path']) &&
    optionalText(v['last_opened_file']) &&
    (v['recent_files'] === undefined || (Array.isArray(v['recent_files']) && v['recent_files'].every((f) => typeof f === 'string')))
  );
}
