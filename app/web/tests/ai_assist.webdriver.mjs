// The AI settings tab and the writing assistant in the real program, against a loopback
// chat-completions server that records every request, with a Secret Service of the test's
// own for the key: the tab saves and shows only the key's hint, and an answer reaches the
// note only when the user clicks for it.
import assert from 'node:assert/strict';
import { readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { startChatServer, startSecretService } from './ai_services.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const kKey = 'sk-test-1234567890';

const completion = (content, extra = {}) => ({
  body: JSON.stringify({ model: 'test-model', choices: [{ message: { role: 'assistant', content }, finish_reason: 'stop' }], ...extra }),
});

test('the AI tab saves with only a hint shown, and an assist answer is inserted only on a click', async () => {
  const keyring = await startSecretService();
  const chat = await startChatServer();
  const vault = realpathSync(freshFolder('vault'));
  writeFileSync(join(vault, 'a.md'), '第一行\n要润色的句子\n');
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const { driver } = app;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0])?.textContent ?? null', id);
  const exists = (id) => js('return document.getElementById(arguments[0]) !== null', id);
  const click = async (id) => driver.findElement(By.id(id)).click();
  const editorText = () => js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()');
  const select = (part) => js(`const view = document.querySelector(".cm-content").cmTile.root.view;
    const at = view.state.doc.toString().indexOf(arguments[0]);
    view.dispatch({ selection: { anchor: at, head: at + arguments[0].length } });
    view.focus();`, part);
  const typeInto = async (id, value) => {
    const input = await driver.findElement(By.id(id));
    await input.clear();
    await input.sendKeys(value);
  };
  const panelIdle = () => waitFor('the AI tab idle', async () => (await js('return document.querySelector("[role=tabpanel][data-tab=ai]")?.dataset.busy')) === 'false');
  try {
    await waitFor('the note', async () => (await editorText()).startsWith('第一行'));

    // Not set up yet: the assistant says so and leads to the AI tab.
    await click('ai-assist-button');
    await waitFor('the set-up offer', () => exists('ai-setup-dialog'));
    assert.match(await text('ai-setup-dialog'), /请先在设置中启用 AI 功能/);
    await driver.findElement(By.css('#ai-setup-dialog [data-choice=settings]')).click();
    await waitFor('the AI tab', async () => (await js('return document.getElementById("settings-tab-ai")?.getAttribute("aria-selected")')) === 'true');
    await panelIdle();
    assert.equal(await text('ai-key-hint'), '未保存密钥');

    await click('ai-enabled');
    await js('const s = document.getElementById("ai-provider"); s.value = "custom"; s.dispatchEvent(new Event("change"));');
    await typeInto('ai-base-url', `http://127.0.0.1:${chat.port}/`);
    assert.equal(await text('ai-endpoint'), `实际请求：http://127.0.0.1:${chat.port}/v1/chat/completions`);
    await typeInto('ai-model', 'test-model');
    await typeInto('ai-api-key', ` ${kKey} `);
    await click('ai-save');
    await waitFor('the save', async () => (await text('ai-result')) === '已保存 AI 设置');
    assert.equal(await text('ai-key-hint'), '已保存 …7890');
    assert.equal(await js('return document.getElementById("ai-api-key").value'), '');
    assert.equal(await js('return document.getElementById("ai-api-key").placeholder'), '留空则保留已保存的密钥');
    assert.equal(await js('return document.getElementById("ai-base-url").value'), `http://127.0.0.1:${chat.port}`);
    assert.equal(await js('return document.documentElement.outerHTML.includes(arguments[0])', kKey), false);
    assert.doesNotMatch(readFileSync(join(config, 'ai-config.json'), 'utf8'), /sk-test/);

    // A refused key is told apart from other failures; a good answer shows model and time.
    chat.answer({ status: 401, body: JSON.stringify({ error: { message: 'Invalid API key' } }) });
    await click('ai-test');
    await waitFor('the refused test', async () => (await js('return document.getElementById("ai-result").dataset.kind')) === 'error');
    assert.equal(await js('return document.getElementById("ai-result").dataset.errorClass'), 'AUTH_FAILED');
    assert.match(await text('ai-result'), /HTTP 401: Invalid API key/);
    chat.answer(completion('ok'));
    await click('ai-test');
    await waitFor('the test', async () => /^连接成功 · test-model · \d+ ms$/.test(await text('ai-result')));
    const sent = chat.requests().at(-1);
    assert.equal(sent.path, '/v1/chat/completions');
    assert.deepEqual(sent.headers.find(([name]) => name.toLowerCase() === 'authorization'), ['Authorization', `Bearer ${kKey}`]);
    await driver.findElement(By.css('#settings-dialog [aria-label=关闭设置]')).click();

    // A request the user gives up on: the editor takes typing meanwhile, the request's
    // transfer ends at once, and the late answer lands nowhere.
    chat.answer({ ...completion('迟到的回答'), delay: 60 });
    await select('要润色的句子');
    await driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, 'j'));
    await waitFor('the menu', () => exists('ai-assist-menu'));
    await click('ai-action-polish');
    await waitFor('the progress', () => exists('ai-assist-progress'));
    assert.match(await text('ai-assist-progress'), /AI 润色处理中…/);
    const content = await driver.findElement(By.css('.cm-content'));
    await content.sendKeys(Key.chord(Key.CONTROL, Key.END));
    await content.sendKeys('！');
    await waitFor('typing while waiting', async () => (await editorText()).endsWith('！'));
    await click('ai-assist-cancel');
    assert.equal(await exists('ai-assist-progress'), false);
    await waitFor('the cancelled transfer to end', () => chat.aborted() === 1);

    // The answer is shown, trimmed and as text; the note changes only with the click.
    chat.answer(completion('  <b>润色后</b>的句子  '));
    await select('要润色的句子');
    await click('ai-assist-button');
    await waitFor('the menu', () => exists('ai-assist-menu'));
    await click('ai-action-polish');
    await waitFor('the answer', () => exists('ai-result-dialog'));
    assert.equal(await text('ai-result-dialog-title'), 'AI 润色结果');
    assert.equal(await text('ai-result-text'), '<b>润色后</b>的句子');
    assert.equal(await js('return document.querySelector("#ai-result-text b")'), null);
    assert.equal(await editorText(), '第一行\n要润色的句子\n！');
    // The cancelled request saw the note before the typing; this one after it.
    const asked = chat.requests().map((r) => JSON.parse(r.body)).find((b) => b.messages?.[1]?.content.includes('！'));
    assert.equal(asked.messages[1].content, '笔记全文（供参考）：\n第一行\n要润色的句子\n！\n\n---\n\n请处理以下选区：\n要润色的句子');
    assert.match(asked.messages[0].content, /任务：润色用户提供的 Markdown[^]*\n笔记标题：a$/);
    await click('ai-replace');
    await waitFor('the replacement', async () => (await editorText()) === '第一行\n<b>润色后</b>的句子\n！');
    assert.equal(await exists('ai-result-dialog'), false);

    // A translation sends the temperature as set, and its language is offered again.
    chat.answer(completion('翻訳'));
    await select('第一行');
    await click('ai-assist-button');
    await waitFor('the menu', () => exists('ai-assist-menu'));
    await typeInto('ai-target-language', '日本語');
    await click('ai-action-translate');
    await waitFor('the translation', () => exists('ai-result-dialog'));
    const translation = chat.requests().at(-1).body;
    assert.match(translation, /"temperature":0\.7[,}]/);
    assert.match(translation, /日本語/);
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
    await waitFor('the answer closed', async () => !(await exists('ai-result-dialog')));
    await click('ai-assist-button');
    await waitFor('the menu', () => exists('ai-assist-menu'));
    assert.equal(await js('return document.getElementById("ai-target-language").value'), '日本語');
    assert.equal(await js('return document.querySelector("#ai-action-translate + span").textContent'), '译为日本語');
    await click('ai-menu-close');
  } finally {
    await app.stop();
    chat.stop();
    keyring.kill();
  }
});
