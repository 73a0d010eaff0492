import { effectiveProvider, isDeepSeekReasonerModel, isKimiK2Model, trimUnicode, type ProviderName } from './ai_endpoint';

// The providers the settings offer, with the public address and model that choosing one
// fills in ("custom" fills in nothing).
export interface ProviderEntry {
  id: ProviderName;
  label: string;
  baseUrl: string | null;
  model: string | null;
  hint: string;
}

export const kProviders: ProviderEntry[] = [
  { id: 'openai', label: 'OpenAI', baseUrl: 'https://api.openai.com/v1', model: 'gpt-4o-mini', hint: 'OpenAI 官方接口，需 /v1' },
  { id: 'deepseek', label: 'DeepSeek', baseUrl: 'https://api.deepseek.com', model: 'deepseek-chat', hint: '官方推荐根地址；/v1 仅为 SDK 兼容别名' },
  { id: 'kimi', label: 'Kimi (Moonshot)', baseUrl: 'https://api.moonshot.cn/v1', model: 'moonshot-v1-auto', hint: 'Moonshot 开放平台，需 /v1；kimi-k2.5 需单独开通权限' },
  { id: 'zhipu', label: '智谱 AI', baseUrl: 'https://open.bigmodel.cn/api/paas/v4', model: 'glm-4-flash', hint: '智谱 v4 路径 /api/paas/v4' },
  { id: 'custom', label: '自定义', baseUrl: null, model: null, hint: 'OpenAI 兼容代理；可只填根地址' },
];

export function providerEntry(id: string): ProviderEntry {
  return kProviders.find((p) => p.id === id) ?? kProviders[kProviders.length - 1]!;
}

// The list entry a stored provider text stands for: the names as the native side reads
// them ("Moonshot " is Kimi), anything unknown is "custom". The address is not consulted:
// a stored "custom" stays custom in the list.
export function providerChoice(stored: string): ProviderName {
  return effectiveProvider(stored, '');
}

// The one hint the model field shows for the chosen provider, or null.
export function modelHint(provider: ProviderName, model: string): string | null {
  const name = trimUnicode(model).toLowerCase();
  if (name === '') return null;
  if ((provider === 'kimi' || provider === 'custom') && isKimiK2Model(name)) return 'Kimi K2 需在 Moonshot 控制台开通；未开通请改用 moonshot-v1-auto';
  if (provider === 'kimi' && name.startsWith('moonshot-v1')) return '通用 Moonshot 模型，多数 API Key 可直接使用';
  if ((provider === 'deepseek' || provider === 'custom') && isDeepSeekReasonerModel(name)) return 'DeepSeek Reasoner：写作助手使用非思考模式以提升速度';
  if ((provider === 'openai' || provider === 'custom') && /^o[134]/.test(name)) return '推理模型不支持 temperature 参数，将自动省略';
  return null;
}

export const kTimeoutMinSeconds = 10;
export const kTimeoutMaxSeconds = 600;
export const kTimeoutDefaultSeconds = 120;

// The seconds a stored time-out shows as (whole seconds; the default when none is stored).
export function timeoutSeconds(timeoutMs: number | null | undefined): number {
  return typeof timeoutMs === 'number' && timeoutMs > 0 ? Math.round(timeoutMs / 1000) : kTimeoutDefaultSeconds;
}

// The typed seconds as milliseconds, or null when they are not whole seconds in range.
export function timeoutFromField(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const seconds = Number(trimmed);
  return seconds >= kTimeoutMinSeconds && seconds <= kTimeoutMaxSeconds ? seconds * 1000 : null;
}
