// The classes the page sorts every AI command's failure text into, by its words.
export type AiErrorClass = 'NOT_CONFIGURED' | 'TIMEOUT' | 'AUTH_FAILED' | 'REQUEST_FAILED';

export function aiErrorClass(text: string): AiErrorClass {
  if (text.includes('未配置') || text.includes('未启用')) return 'NOT_CONFIGURED';
  if (text.includes('超时')) return 'TIMEOUT';
  const status = /HTTP (\d+)/.exec(text);
  if (status && (status[1] === '401' || status[1] === '403')) return 'AUTH_FAILED';
  return 'REQUEST_FAILED';
}

export const kAiErrorClassText: Record<AiErrorClass, string> = {
  NOT_CONFIGURED: '设置不完整',
  TIMEOUT: '连接超时',
  AUTH_FAILED: '认证失败，请检查 API Key',
  REQUEST_FAILED: '请求失败',
};

// A failure as the user reads it: what kind it is, then the command's own text.
export function describeAiFailure(text: string): { kind: string; text: string } {
  const kind = aiErrorClass(text);
  return { kind, text: `${kAiErrorClassText[kind]}：${text}` };
}
