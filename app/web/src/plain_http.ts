// Whether an address sends what it carries (a password, a key, the notes) unencrypted
// over the network: plain http:// to a host other than this machine. The settings warn
// beside such an address; they never refuse it (a service on the local network).

function isLoopbackHost(host: string): boolean {
  const bare = host.replace(/^\[|\]$/g, '').toLowerCase();
  return bare === 'localhost' || bare === '::1' || /^127\.[0-9.]+$/.test(bare);
}

export function sendsInClear(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return false;
  }
  return parsed.protocol === 'http:' && !isLoopbackHost(parsed.hostname);
}
