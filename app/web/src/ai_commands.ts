import type { Bridge } from './bridge';

// The native AI commands as the page calls them. The key goes one way only: typed by the
// user into a save; what comes back says whether one is stored and shows its last characters.

export interface AiConfigView {
  enabled: boolean;
  provider: string;
  baseUrl: string;
  model: string;
  timeoutMs: number;
  hasApiKey: boolean;
  apiKeyHint: string | null;
}

export interface AiConfigInput {
  enabled: boolean;
  provider: string;
  baseUrl: string;
  // Empty keeps the stored key.
  apiKey: string;
  model: string;
  timeoutMs: number;
}

export interface AiTestResult {
  ok: boolean;
  model: string;
  latencyMs: number;
  message: string;
}

export type AssistAction = 'polish' | 'summarize' | 'translate' | 'custom';

export interface AiAssistRequest {
  action: AssistAction;
  markdown: string;
  selection?: string;
  instruction?: string;
  noteTitle?: string;
  targetLanguage?: string;
}

export interface AiAssistResult {
  action: string;
  content: string;
  model: string;
}

export const loadAiConfig = (bridge: Bridge) => bridge.invoke('load_ai_config');
export const saveAiConfig = (bridge: Bridge, config: AiConfigInput) => bridge.invoke('save_ai_config', { config: { ...config } });
export const clearAiApiKey = (bridge: Bridge) => bridge.invoke('clear_ai_api_key');
export const testAiConnection = (bridge: Bridge) => bridge.invoke('test_ai_connection');
// `requestId` names the request for cancelAiRequest, which ends its transfer at once.
export const aiAssist = (bridge: Bridge, request: AiAssistRequest, requestId: string) =>
  bridge.invoke('ai_assist', { request: { ...request }, requestId });
export const cancelAiRequest = (bridge: Bridge, requestId: string) => bridge.invoke('cancel_ai_request', { requestId });
