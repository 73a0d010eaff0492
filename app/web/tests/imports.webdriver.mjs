// Files from outside in the real program: a Markdown file handed over by a later launch is
// imported with its images and the person is told it stays linked; a dropped text file
// becomes a note the AI assistant tidied (against the tests' loopback chat server), or the
// text as it is when the assistant fails. A hang-up, and a logout's SIGTERM, save the typed
// text and end the program.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { startChatServer, startSecretService } from './ai_services.mjs';
import { freshFolder, program, startProgram, waitFor } from './gui_harness.mjs';
import { configFor, endsOnSignal, notesPage, vaultWith } from './notes_page.mjs';

// A 1×1 PNG.
const kPng = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

const completion = (content) => ({
  body: JSON.stringify({ model: 'test-model', choices: [{ message: { role: 'assistant', content }, finish_reason: 'stop' }] }),
});

test('imports: a linked Markdown file with its images, a text file tidied by the AI or kept as it is; a hang-up saves', async () => {
  const keyring = await startSecretService();
  const chat = await startChatServer([completion('\n# 会议\n\n- 周一开会\n- 带上报告\n'), { status: 500, body: JSON.stringify({ error: { message: 'down' } }) }]);
  // Beneath the home folder, where the program serves a vault's images from.
  const vault = vaultWith({ 'a.md': '# a\n' }, join(process.env.HOME, 'Documents', '导入'));
  // No configuration folder of its own: a later launch hands its files over.
  configFor(vault, join(process.env.XDG_CONFIG_HOME, 'com.pellow.quorvel'));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: undefined } });
  try {
    const p = notesPage(app);
    await waitFor('the note', async () => (await p.title()) === 'a');

    // An import says the note stays linked to its outside file, and how to undo that;
    // its images with spaces in their names still show.
    const outside = freshFolder('outside');
    mkdirSync(join(outside, '图 集'));
    writeFileSync(join(outside, '图 集', '一 张.png'), kPng);
    writeFileSync(join(outside, '外来.md'), '# 外来\n\n![](图 集/一 张.png)\n');
    const env = { ...process.env };
    delete env.QVL_CONFIG_DIR;
    const later = spawnSync(program, ['外来.md'], { cwd: outside, env, timeout: 20000 });
    assert.equal(later.status, 0, later.stderr?.toString());
    await waitFor('the imported note', async () => (await p.title()) === '外来');
    assert.equal(readFileSync(join(vault, '外来.md'), 'utf8'), '# 外来\n\n![](assets/一%20张.png)\n');
    assert.deepEqual(readFileSync(join(vault, 'assets', '一 张.png')), kPng);
    const notice = (await p.notices()).find((t) => t.includes('已导入')) ?? '';
    assert.match(notice, new RegExp(`${join(outside, '外来.md').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    assert.match(notice, /每次保存/);
    assert.match(notice, /取消关联/);
    await (await app.driver.findElement(By.css('.cm-content'))).sendKeys(Key.chord(Key.CONTROL, Key.HOME));
    await waitFor('the image shown', () =>
      p.js('const i = document.querySelector("img.cm-live-image"); return !!i && i.complete && i.naturalWidth === 1'),
    );

    const saved = await app.invoke('save_ai_config', {
      config: { enabled: true, provider: 'custom', baseUrl: `http://127.0.0.1:${chat.port}`, apiKey: 'sk-test-1', model: 'test-model', timeoutMs: 10000 },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const texts = freshFolder('texts');
    const text = '会议\r\n周一开会，带上报告。\r\n';
    writeFileSync(join(texts, '会议.txt'), text);
    writeFileSync(join(texts, '草稿.txt'), '原样的文字\n');
    await app.driver.manage().window().setRect({ x: 0, y: 0 });
    const drop = (file) => {
      const drag = spawnSync('/usr/bin/python3', [new URL('./drag_files.py', import.meta.url).pathname, '600', '400', join(texts, file)], {
        encoding: 'utf8',
        timeout: 60000,
      });
      assert.equal(drag.stdout.trim(), 'dropped', drag.stderr);
    };

    drop('会议.txt');
    await waitFor('the tidied note', () => existsSync(join(vault, '会议.md')) && readFileSync(join(vault, '会议.md'), 'utf8').startsWith('# 会议\n'));
    assert.equal(readFileSync(join(vault, '会议.md'), 'utf8'), '# 会议\n\n- 周一开会\n- 带上报告\n');
    await waitFor('the note opened', async () => (await p.title()) === '会议');
    const request = JSON.parse(chat.requests()[0].body);
    assert.equal(request.messages[0].role, 'system');
    assert.match(request.messages[0].content, /整理成一篇结构清晰的 Markdown 笔记/);
    assert.match(request.messages[0].content, /笔记标题：会议$/);
    assert.equal(request.messages[1].content, text.trim());
    assert.equal(readFileSync(join(texts, '会议.txt'), 'utf8'), text, 'the outside file untouched');
    assert.deepEqual(Object.keys(JSON.parse(readFileSync(join(vault, '.quorvel-external-sync.json'), 'utf8')).links), ['外来.md'], 'the text note linked to nothing');

    // The service fails: the text is imported as it is, and the person is told.
    drop('草稿.txt');
    await waitFor('the plain note', () => existsSync(join(vault, '草稿.md')) && readFileSync(join(vault, '草稿.md'), 'utf8') === '原样的文字\n');
    await waitFor('the failure told', async () => (await p.notices()).some((t) => t.includes('AI 整理失败，已按原文导入')));

    await endsOnSignal(app, p, vault, 'SIGHUP');
  } finally {
    await app.stop();
    chat.stop();
    keyring.kill();
  }
});

test('a logout saves the typed text, then ends the program', async () => {
  const vault = vaultWith({ 'a.md': '# a\n' });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: configFor(vault) } });
  try {
    await endsOnSignal(app, notesPage(app), vault, 'SIGTERM');
  } finally {
    await app.stop();
  }
});
