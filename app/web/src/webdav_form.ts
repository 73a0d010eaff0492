import { sendsInClear } from './plain_http';

// The WebDAV tab's rules without the DOM: what a save sends, how the stored interval is
// shown, and when the address deserves a warning.

export interface WebDavConfigView {
  enabled: boolean;
  url: string;
  username: string;
  remotePath: string;
  syncIntervalMs: number;
  acceptInvalidCerts: boolean;
  hasPassword: boolean;
}

export interface WebDavForm {
  enabled: boolean;
  url: string;
  username: string;
  password: string;
  remotePath: string;
  minutes: string;
  acceptInvalidCerts: boolean;
}

export const kDefaultRemotePath = '/quorvel';
export const kMinIntervalMs = 30000;

// The minutes field: the larger of 1 and the nearest whole number of minutes (halves up).
export function intervalMinutes(ms: number): string {
  return String(Math.max(1, Math.floor(ms / 60000 + 0.5)));
}

// Only digits survive in the minutes field.
export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, '');
}

// The argument of save_webdav_config; an empty password keeps the stored one.
export function configFromForm(form: WebDavForm): Record<string, unknown> {
  const minutes = /^[0-9]+$/.test(form.minutes.trim()) ? Number.parseInt(form.minutes.trim(), 10) : 5;
  return {
    enabled: form.enabled,
    url: form.url.trim(),
    username: form.username.trim(),
    password: form.password,
    remotePath: form.remotePath.trim() || kDefaultRemotePath,
    syncIntervalMs: Math.max(kMinIntervalMs, minutes * 60000),
    acceptInvalidCerts: form.acceptInvalidCerts,
  };
}

// A warning for an address that sends the password and the notes unencrypted over the
// network. Null otherwise.
export function insecureAddressWarning(url: string): string | null {
  if (!sendsInClear(url)) return null;
  return '此地址使用 http://，密码和笔记将以明文经网络传输，建议改用 https://';
}

// How long the schedule waits before its next push.
export function scheduleDelayMs(view: Pick<WebDavConfigView, 'syncIntervalMs'>): number {
  return Math.max(kMinIntervalMs, view.syncIntervalMs);
}

// Whether the schedule pushes at all.
export function scheduleArmed(view: Pick<WebDavConfigView, 'enabled' | 'url'>): boolean {
  return view.enabled && view.url.trim() !== '';
}
