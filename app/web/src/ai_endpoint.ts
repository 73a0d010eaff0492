// The provider rules the native client applies, repeated on the page so the settings can
// show the request address while the user types. They must agree with app/ai's
// effective_provider, normalize_base_url and the request profile's endpoint.

export type ProviderName = 'openai' | 'deepseek' | 'kimi' | 'zhipu' | 'custom';

export const kOpenAiApiDomain = 'api.openai.com';
export const kZhipuApiDomain = 'open.bigmodel.cn';

// Unicode White_Space, which is not what String.prototype.trim removes (it keeps U+0085
// and removes U+FEFF).
const kWhiteSpace = new Set([
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0x85, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
  0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000,
]);

export function trimUnicode(text: string): string {
  let start = 0;
  let end = text.length;
  while (start < end && kWhiteSpace.has(text.charCodeAt(start))) start++;
  while (end > start && kWhiteSpace.has(text.charCodeAt(end - 1))) end--;
  return text.slice(start, end);
}

const folded = (text: string) => trimUnicode(text).toLowerCase();

export function effectiveProvider(provider: string, baseUrl: string): ProviderName {
  const name = folded(provider);
  if (name === 'kimi' || name === 'moonshot') return 'kimi';
  if (name === 'zhipu' || name === 'openai' || name === 'deepseek') return name;
  const url = baseUrl.toLowerCase();
  if (url.includes('moonshot')) return 'kimi';
  if (url.includes('deepseek')) return 'deepseek';
  if (url.includes(kOpenAiApiDomain)) return 'openai';
  if (url.includes(kZhipuApiDomain) || url.includes('zhipu')) return 'zhipu';
  return 'custom';
}

export function hasVersionSuffix(baseUrl: string): boolean {
  const url = baseUrl.toLowerCase();
  return ['/v1', '/v2', '/v3', '/v4', '/beta'].some((end) => url.endsWith(end));
}

const stripSlashes = (url: string) => url.replace(/\/+$/, '');
const kPath = '/chat/completions';

export function normalizeBaseUrl(provider: string, baseUrl: string): string {
  let url = stripSlashes(trimUnicode(baseUrl));
  while (url.includes('/v1/v1')) url = url.split('/v1/v1').join('/v1');
  if (url.endsWith(kPath)) {
    while (url.endsWith(kPath)) url = url.slice(0, -kPath.length);
    url = stripSlashes(url);
  }
  const effective = effectiveProvider(provider, url);
  if (effective === 'kimi' || effective === 'openai') {
    if (url !== '' && !hasVersionSuffix(url)) url += '/v1';
  } else if (effective === 'zhipu') {
    if (url.includes(kZhipuApiDomain) && !url.includes('/api/paas/v4') && !url.endsWith('/v4')) url += '/api/paas/v4';
  }
  return url;
}

// The address a request is posted to, or null when there is no base address.
export function chatEndpoint(provider: string, baseUrl: string): string | null {
  const base = normalizeBaseUrl(provider, baseUrl);
  if (base === '') return null;
  if (base.endsWith(kPath)) return base;
  const routed = effectiveProvider(provider, base);
  if (routed === 'deepseek') return base + kPath;
  if (routed === 'zhipu') {
    if (base.includes('/api/paas/v4') || base.endsWith('/v4')) return base + kPath;
    return base.includes(kZhipuApiDomain) ? `${base}/api/paas/v4${kPath}` : base + kPath;
  }
  return hasVersionSuffix(base) ? base + kPath : `${base}/v1${kPath}`;
}

export function isKimiK2Model(model: string): boolean {
  const name = folded(model);
  return name.startsWith('kimi-k2') || name.includes('kimi-k2.');
}

export function isDeepSeekReasonerModel(model: string): boolean {
  const name = folded(model);
  return name.includes('reasoner') || name.startsWith('deepseek-r');
}
