import assert from 'node:assert/strict';
import { test } from 'node:test';

import { chatEndpoint, effectiveProvider, normalizeBaseUrl, trimUnicode } from '../../src/ai_endpoint.ts';
import { aiErrorClass } from '../../src/ai_error_class.ts';
import { modelHint, providerChoice, timeoutFromField, timeoutSeconds } from '../../src/ai_providers.ts';
import { assistRequest, planChange, primaryPlacement, replacePlacement } from '../../src/writing_assist_actions.ts';

test('the base address is normalised as the native client does', () => {
  for (const [provider, input, expected] of [
    ['openai', ' https://api.openai.com/v1/v1/chat/completions/ ', 'https://api.openai.com/v1'],
    ['kimi', 'https://api.moonshot.cn', 'https://api.moonshot.cn/v1'],
    ['openai', 'https://proxy.example/v4', 'https://proxy.example/v4'],
    ['openai', 'https://proxy.example/BETA', 'https://proxy.example/BETA'],
    ['zhipu', 'https://open.bigmodel.cn/api/paas/v4/chat/completions', 'https://open.bigmodel.cn/api/paas/v4'],
    ['zhipu', 'https://open.bigmodel.cn', 'https://open.bigmodel.cn/api/paas/v4'],
    ['zhipu', 'https://zhipu.proxy.example', 'https://zhipu.proxy.example'],
    ['deepseek', 'https://api.deepseek.com///', 'https://api.deepseek.com'],
    [' MOONSHOT ', 'https://kimi.proxy.example', 'https://kimi.proxy.example/v1'],
    ['custom', 'http://127.0.0.1:9/chat/completions/chat/completions', 'http://127.0.0.1:9'],
  ]) {
    assert.equal(normalizeBaseUrl(provider, input), expected, `${provider} ${input}`);
  }
  for (const provider of ['openai', 'kimi', 'zhipu', 'deepseek', 'custom']) assert.equal(normalizeBaseUrl(provider, '  '), '');
  // U+0085 is white space to the native side, U+FEFF is not (String.trim disagrees on both).
  assert.equal(trimUnicode('\u0085 a\u3000'), 'a');
  assert.equal(trimUnicode('\ufeffa'), '\ufeffa');
});

test('the named provider wins; only custom is inferred from the address', () => {
  for (const [provider, url, expected] of [
    ['custom', 'https://API.MoonShot.cn', 'kimi'],
    ['', 'https://zhipu.example', 'zhipu'],
    ['openai', 'https://api.deepseek.com', 'openai'],
    ['custom', 'https://api.openai.com/v1', 'openai'],
    ['other', 'https://llm.example', 'custom'],
  ]) {
    assert.equal(effectiveProvider(provider, url), expected, `${provider} ${url}`);
  }
});

test('the request address shown under the base address', () => {
  for (const [provider, url, expected] of [
    ['openai', 'https://api.openai.com/v1', 'https://api.openai.com/v1/chat/completions'],
    ['deepseek', 'https://api.deepseek.com', 'https://api.deepseek.com/chat/completions'],
    ['zhipu', 'https://open.bigmodel.cn/api/paas/v4', 'https://open.bigmodel.cn/api/paas/v4/chat/completions'],
    ['zhipu', 'https://zhipu.proxy.example', 'https://zhipu.proxy.example/chat/completions'],
    ['custom', 'http://127.0.0.1:8080/v1', 'http://127.0.0.1:8080/v1/chat/completions'],
    ['custom', 'http://127.0.0.1:8080', 'http://127.0.0.1:8080/v1/chat/completions'],
    ['kimi', 'https://api.moonshot.cn', 'https://api.moonshot.cn/v1/chat/completions'],
    ['custom', '', null],
  ]) {
    assert.equal(chatEndpoint(provider, url), expected, `${provider} ${url}`);
  }
});

test('provider list entry, model hints and the time-out field', () => {
  for (const [stored, choice] of [['openai', 'openai'], [' Moonshot ', 'kimi'], ['ZHIPU', 'zhipu'], ['my-proxy', 'custom'], ['', 'custom']]) {
    assert.equal(providerChoice(stored), choice, stored);
  }
  for (const [provider, model, hint] of [
    ['kimi', 'kimi-k2.5', /Kimi K2/],
    ['custom', 'Kimi-K2-Turbo', /Kimi K2/],
    ['openai', 'kimi-k2.5', null],
    ['kimi', 'moonshot-v1-8k', /通用 Moonshot/],
    ['deepseek', 'deepseek-reasoner', /DeepSeek Reasoner/],
    ['openai', 'o3-mini', /temperature/],
    ['openai', 'gpt-4o-mini', null],
    ['zhipu', 'o1', null],
  ]) {
    const shown = modelHint(provider, model);
    if (hint === null) assert.equal(shown, null, `${provider} ${model}`);
    else assert.match(shown ?? '', hint, `${provider} ${model}`);
  }
  assert.equal(timeoutSeconds(60000), 60);
  assert.equal(timeoutSeconds(undefined), 120);
  for (const [text, ms] of [['10', 10000], ['600', 600000], [' 120 ', 120000], ['9', null], ['601', null], ['12.5', null], ['', null], ['1e2', null]]) {
    assert.equal(timeoutFromField(text), ms, text);
  }
});

test('failure texts fall into four classes', () => {
  for (const [text, kind] of [
    ['AI 功能未启用，请先在设置中开启', 'NOT_CONFIGURED'],
    ['未配置 API Key', 'NOT_CONFIGURED'],
    ['请求超时，请检查网络或增大 timeoutMs', 'TIMEOUT'],
    ['请求超时，请检查网络，或在设置 → AI 中增大「请求超时」', 'TIMEOUT'],
    ['HTTP 401: Invalid API key', 'AUTH_FAILED'],
    ['HTTP 403: forbidden', 'AUTH_FAILED'],
    ['HTTP 404: model not found', 'REQUEST_FAILED'],
    ['HTTP 4010: odd', 'REQUEST_FAILED'],
    ['网络请求失败: Couldn\'t connect to server', 'REQUEST_FAILED'],
  ]) {
    assert.equal(aiErrorClass(text), kind, text);
  }
});

test('an assist request carries only what the action uses', () => {
  const input = { markdown: '# 标题\n正文', selection: '', noteTitle: '' };
  assert.deepEqual(assistRequest('polish', input), { action: 'polish', markdown: '# 标题\n正文' });
  assert.deepEqual(assistRequest('translate', { ...input, selection: '正文', noteTitle: '笔记', targetLanguage: ' 简体中文 ' }), {
    action: 'translate', markdown: '# 标题\n正文', selection: '正文', noteTitle: '笔记',
  });
  assert.equal(assistRequest('translate', { ...input, targetLanguage: 'English' }).targetLanguage, 'English');
  assert.equal(assistRequest('polish', { ...input, instruction: 'x', targetLanguage: 'English' }).instruction, undefined);
  assert.equal(assistRequest('custom', { ...input, instruction: ' 改短 ' }).instruction, ' 改短 ');
});

test('where an answer goes, and when it may not go there', () => {
  assert.equal(primaryPlacement('polish', true), 'replace-selection');
  assert.equal(primaryPlacement('translate', false), 'replace-note');
  assert.equal(primaryPlacement('summarize', true), 'append-summary');
  assert.equal(primaryPlacement('custom', false), 'at-cursor');
  assert.equal(replacePlacement('custom', false), null);

  const target = { notePath: '/v/a.md', doc: '一\n二', selection: '二' };
  const same = { notePath: '/v/a.md', doc: '一\n二', range: { from: 2, to: 3 }, head: 1 };
  assert.deepEqual(planChange('replace-selection', target, same, '贰'), { from: 2, to: 3, insert: '贰' });
  // Typed before the selection while waiting: the range followed the text.
  assert.deepEqual(planChange('replace-selection', target, { ...same, doc: '零一\n二', range: { from: 3, to: 4 } }, '贰'), { from: 3, to: 4, insert: '贰' });
  assert.match(String(planChange('replace-selection', target, { ...same, doc: '一\n三', range: { from: 2, to: 3 } }, '贰')), /已改动/);
  assert.match(String(planChange('replace-note', target, { ...same, doc: '一\n二!' }, '全')), /已改动/);
  assert.deepEqual(planChange('replace-note', target, same, '全'), { from: 0, to: 3, insert: '全' });
  assert.match(String(planChange('at-cursor', target, { ...same, notePath: '/v/b.md' }, 'x')), /其他笔记/);
  assert.deepEqual(planChange('at-cursor', target, same, 'x'), { from: 1, to: 1, insert: 'x' });
  assert.deepEqual(planChange('append-summary', target, same, '- 要点'), { from: 3, to: 3, insert: '\n\n---\n\n## 摘要\n\n- 要点' });
  assert.deepEqual(planChange('append-summary', target, { ...same, doc: '' }, '- 要点'), { from: 0, to: 0, insert: '## 摘要\n\n- 要点' });
});
