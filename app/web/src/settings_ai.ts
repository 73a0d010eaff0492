import { chatEndpoint, normalizeBaseUrl, trimUnicode } from './ai_endpoint';
import { describeAiFailure } from './ai_error_class';
import { clearAiApiKey, loadAiConfig, saveAiConfig, testAiConnection, type AiConfigInput, type AiConfigView } from './ai_commands';
import { errorText } from './bridge';
import { sendsInClear } from './plain_http';
import { element } from './dom';
import type { PageHost } from './page_host';
import {
  kProviders, kTimeoutMaxSeconds, kTimeoutMinSeconds, modelHint, providerChoice, providerEntry, timeoutFromField, timeoutSeconds,
} from './ai_providers';

function field(label: string, id: string, control: HTMLElement, ...below: HTMLElement[]): HTMLElement {
  const row = element('div', { class: 'ai-field' });
  row.append(element('label', { for: id, class: 'ai-label' }, label), control, ...below);
  return row;
}

// The AI tab: the provider, its address with the request address it leads to, the model,
// the key (typed in, never shown back), the time-out; saving, testing, clearing the key.
export function fillAiSettings(panel: HTMLElement, host: PageHost): void {
  const enabled = element('input', { type: 'checkbox', id: 'ai-enabled', role: 'switch' });
  const enabledRow = element('div', { class: 'ai-field ai-switch' });
  const enabledLabel = element('label', { for: 'ai-enabled' }, '启用 AI 助手');
  enabledRow.append(enabled, enabledLabel, element('span', { class: 'muted' }, '润色、摘要、翻译与自定义指令'));

  const provider = element('select', { id: 'ai-provider' });
  for (const entry of kProviders) provider.append(element('option', { value: entry.id }, entry.label));

  const baseUrl = element('input', { type: 'text', id: 'ai-base-url', spellcheck: 'false', autocomplete: 'off' });
  const baseHint = element('p', { class: 'muted ai-hint', id: 'ai-base-hint' });
  const endpoint = element('p', { class: 'muted ai-hint', id: 'ai-endpoint' });
  // The same warning the WebDAV tab gives: plain http to another machine is allowed (a
  // service on the local network) but never without the person seeing what it means.
  const clearWarning = element('p', { id: 'ai-http-warning', class: 'webdav-warning', role: 'alert' },
    '此地址使用 http://，API Key 和笔记内容将以明文经网络传输，建议改用 https://');
  clearWarning.hidden = true;

  const model = element('input', { type: 'text', id: 'ai-model', spellcheck: 'false', autocomplete: 'off' });
  const modelNote = element('p', { class: 'muted ai-hint', id: 'ai-model-hint' });

  const apiKey = element('input', { type: 'password', id: 'ai-api-key', autocomplete: 'off', spellcheck: 'false' });
  const keyState = element('span', { class: 'muted', id: 'ai-key-hint' });
  const clearKey = element('button', { type: 'button', id: 'ai-clear-key' }, '清除密钥');
  const keyRow = element('div', { class: 'ai-inline' });
  keyRow.append(keyState, clearKey);

  const timeout = element('input', { type: 'number', id: 'ai-timeout', min: String(kTimeoutMinSeconds), max: String(kTimeoutMaxSeconds), step: '1' });
  const timeoutRow = element('div', { class: 'ai-inline' });
  timeoutRow.append(timeout, element('span', { class: 'muted' }, `秒（范围 ${kTimeoutMinSeconds}–${kTimeoutMaxSeconds} 秒）`));

  const save = element('button', { type: 'button', class: 'primary', id: 'ai-save' }, '保存');
  const test = element('button', { type: 'button', id: 'ai-test' }, '测试连接');
  const actions = element('div', { class: 'modal-actions' });
  actions.append(test, save);
  const result = element('p', { class: 'ai-result', id: 'ai-result', role: 'status', 'aria-live': 'polite' });

  panel.append(
    enabledRow,
    field('服务商', 'ai-provider', provider),
    field('API Base URL', 'ai-base-url', baseUrl, baseHint, endpoint, clearWarning),
    field('模型', 'ai-model', model, modelNote),
    field('API Key', 'ai-api-key', apiKey, keyRow),
    field('请求超时', 'ai-timeout', timeoutRow),
    actions,
    result,
  );

  const controls = [enabled, provider, baseUrl, model, apiKey, clearKey, timeout, save, test];
  const setBusy = (busy: boolean) => {
    for (const control of controls) control.disabled = busy;
    panel.dataset['busy'] = String(busy);
  };
  const report = (text: string, kind: 'ok' | 'error' | 'info', errorClass?: string) => {
    result.textContent = text;
    result.dataset['kind'] = kind;
    if (errorClass) result.dataset['errorClass'] = errorClass;
    else delete result.dataset['errorClass'];
  };
  const reportFailure = (prefix: string, error: unknown) => {
    const failure = describeAiFailure(errorText(error));
    report(`${prefix}${failure.text}`, 'error', failure.kind);
  };

  const refreshHints = () => {
    const choice = providerChoice(provider.value);
    baseHint.textContent = providerEntry(choice).hint;
    const target = chatEndpoint(provider.value, baseUrl.value);
    endpoint.textContent = `实际请求：${target ?? '（未填写 API Base URL）'}`;
    clearWarning.hidden = target === null || !sendsInClear(target);
    const hint = modelHint(choice, model.value);
    modelNote.textContent = hint ?? '';
    modelNote.hidden = hint === null;
  };
  const show = (view: AiConfigView) => {
    enabled.checked = view.enabled;
    provider.value = providerChoice(view.provider);
    baseUrl.value = view.baseUrl;
    model.value = view.model;
    timeout.value = String(timeoutSeconds(view.timeoutMs));
    apiKey.value = '';
    apiKey.placeholder = view.hasApiKey ? '留空则保留已保存的密钥' : '输入 API Key';
    keyState.textContent = view.hasApiKey ? `已保存 ${view.apiKeyHint ?? ''}`.trimEnd() : '未保存密钥';
    clearKey.hidden = !view.hasApiKey;
    refreshHints();
  };
  const reload = async () => {
    try {
      show(await loadAiConfig(host.bridge));
      return true;
    } catch (error) {
      reportFailure('读取 AI 设置失败：', error);
      return false;
    }
  };

  provider.addEventListener('change', () => {
    const entry = providerEntry(provider.value);
    if (entry.baseUrl !== null) baseUrl.value = entry.baseUrl;
    if (entry.model !== null) model.value = entry.model;
    refreshHints();
  });
  baseUrl.addEventListener('input', refreshHints);
  baseUrl.addEventListener('change', () => {
    baseUrl.value = normalizeBaseUrl(provider.value, baseUrl.value);
    refreshHints();
  });
  model.addEventListener('input', refreshHints);

  // The form as a save sends it, or null (with the reason shown) when it cannot be saved.
  const formConfig = (): AiConfigInput | null => {
    const timeoutMs = timeoutFromField(timeout.value);
    if (timeoutMs === null) {
      report(`请求超时须为 ${kTimeoutMinSeconds} 到 ${kTimeoutMaxSeconds} 之间的整数秒`, 'error');
      timeout.focus();
      return null;
    }
    baseUrl.value = normalizeBaseUrl(provider.value, baseUrl.value);
    refreshHints();
    return {
      enabled: enabled.checked,
      provider: provider.value,
      baseUrl: baseUrl.value,
      apiKey: trimUnicode(apiKey.value),
      model: trimUnicode(model.value),
      timeoutMs,
    };
  };
  const store = async (config: AiConfigInput): Promise<boolean> => {
    try {
      await saveAiConfig(host.bridge, config);
      return true;
    } catch (error) {
      reportFailure('保存失败：', error);
      return false;
    }
  };

  save.addEventListener('click', async () => {
    const config = formConfig();
    if (config === null) return;
    setBusy(true);
    report('正在保存…', 'info');
    try {
      if (!(await store(config))) return;
      if (await reload()) report('已保存 AI 设置', 'ok');
    } finally {
      setBusy(false);
    }
  });
  test.addEventListener('click', async () => {
    const config = formConfig();
    if (config === null) return;
    setBusy(true);
    test.textContent = '测试中…';
    report('测试中…', 'info');
    try {
      if (!(await store(config))) return;
      try {
        const answer = await testAiConnection(host.bridge);
        report(`连接成功 · ${answer.model} · ${answer.latencyMs} ms`, 'ok');
      } catch (error) {
        reportFailure('', error);
      }
      const shown = result.textContent;
      const kind = result.dataset['kind'] as 'ok' | 'error';
      const errorClass = result.dataset['errorClass'];
      if (await reload()) report(shown ?? '', kind, errorClass);
    } finally {
      test.textContent = '测试连接';
      setBusy(false);
    }
  });
  clearKey.addEventListener('click', async () => {
    setBusy(true);
    try {
      await clearAiApiKey(host.bridge);
      if (await reload()) report('已清除密钥', 'ok');
    } catch (error) {
      reportFailure('清除密钥失败：', error);
    } finally {
      setBusy(false);
    }
  });

  setBusy(true);
  report('正在读取 AI 设置…', 'info');
  void reload().then((loaded) => {
    // An unreadable settings file still leaves a form: a save moves the file aside.
    if (loaded) report('', 'info');
    else show({ enabled: false, provider: 'openai', baseUrl: kProviders[0]!.baseUrl ?? '', model: kProviders[0]!.model ?? '', timeoutMs: 0, hasApiKey: false, apiKeyHint: null });
    setBusy(false);
  });
}
