// The diagram dialog in the real program: the AI's page asked for over the loopback chat
// server, stored clean in the vault with its index record, and shown in a sandboxed frame.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By, Key } from 'selenium-webdriver';

import { startChatServer, startSecretService } from './ai_services.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const completion = (content) => ({ body: JSON.stringify({ model: 'served', choices: [{ message: { content }, finish_reason: 'stop' }] }) });

// Everything a finished diagram page carries, plus what note text could smuggle in.
const kAiPage = `<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>图</title>
<style>body{font-family:"Instrument Serif",serif;background:#0a7d3b}</style>
<script>window.parent.__QVL__ && window.parent.__QVL__.invoke('exit_app')</script>
</head>
<body data-diagram-type="flowchart">
<div class="header"><div class="eyebrow">flow</div><h1 id="diagram-heading">读书流程</h1></div>
<div class="diagram-container"><svg viewBox="0 0 100 100" xmlns="http://www.w3.org/2000/svg"><defs><pattern id="dots-a" width="4" height="4"><circle cx="1" cy="1" r="1"/></pattern></defs>
<rect width="100" height="100" fill="url(#dots-a)" onclick="alert(1)"/><g class="legend"><text>LEGEND</text></g></svg></div>
<div class="cards"><div class="card" onmouseover="alert(2)">收集</div><div class="card">整理</div><div class="card">分享</div></div>
<footer>@Markdown笔记</footer>
<img src="x" onerror="alert(3)">
</body></html>`;

test('the dialog makes a diagram-design page for the open note, stores it clean and shows it sandboxed', async () => {
  const keyring = await startSecretService();
  // The first answer holds no page, so the dialog asks a second time.
  const chat = await startChatServer([completion('我先想一想。'), completion(`好的：\n\`\`\`html\n${kAiPage}\n\`\`\`\n完成`)]);
  const vault = realpathSync(freshFolder('vault'));
  mkdirSync(join(vault, '读书'));
  const notePath = join(vault, '读书', '流程 1.md');
  writeFileSync(notePath, '# 读书流程\n\n## 收集\n- 书摘\n\n## 整理\n- 分类\n');
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: notePath, recent_files: [] }));
  let app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  try {
    const { driver } = app;
    const js = (script, ...args) => driver.executeScript(script, ...args);
    await waitFor('the note', async () => (await js('return document.getElementById("note-title").textContent')) === '流程 1');
    // The shortcut opens it from the editor; the note-bar button is the other way in.
    await driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'd'));
    await waitFor('the dialog', () => js('return document.getElementById("diagram-dialog") !== null'));
    assert.equal(await js('return document.getElementById("diagram-engine").value'), 'diagram-design');
    // The options of the engine not chosen are not shown.
    const vorrinOptionsShown = () => js('return ["diagram-use-ai", "diagram-animate"].map(id => document.getElementById(id).closest("label").getClientRects().length > 0)');
    assert.deepEqual(await vorrinOptionsShown(), [false, false]);
    await js('const s = document.getElementById("diagram-engine"); s.value = "vorrin"; s.dispatchEvent(new Event("change"))');
    assert.deepEqual(await vorrinOptionsShown(), [true, true]);
    await js('const s = document.getElementById("diagram-engine"); s.value = "diagram-design"; s.dispatchEvent(new Event("change"))');
    assert.deepEqual(await vorrinOptionsShown(), [false, false]);
    assert.equal(await js('return document.querySelector(".note-bar #diagram-open").textContent'), '架构图');
    const error = () => js('return document.getElementById("diagram-error").textContent');

    // The HTML engine needs the AI; the rules cannot stand in for it.
    await driver.findElement(By.id('diagram-rules-fallback')).click();
    assert.equal(JSON.parse(await js('return localStorage.getItem("quorvel-diagram-prefs")')).allowRulesFallback, true);
    await driver.findElement(By.id('diagram-generate')).click();
    await waitFor('the refusal', error);
    assert.equal(await error(), '架构图生成需要 AI：请在「设置 → AI」中启用并配置 API Key。');

    // The rules' structure is made and shown; without a renderer nothing is stored.
    await driver.findElement(By.id('diagram-by-rules')).click();
    await waitFor('the renderer failure', async () => (await error()).startsWith('未找到 vorrin-render'));
    const ruled = JSON.parse(await js('return document.getElementById("diagram-spec").value'));
    assert.equal(ruled.title.highlight, '读书流程');
    assert.deepEqual(ruled.core.cards.map((c) => c.title), ['收集', '整理', '整理']);
    assert.ok(!existsSync(join(vault, '.quorvel/diagrams')), 'nothing written before a diagram exists');

    const saved = await app.invoke('save_ai_config', {
      config: { enabled: true, provider: 'openai', baseUrl: chat.baseUrl, apiKey: 'sk-diagram-test-0123456789', model: 'gpt-4o-mini' },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    await driver.findElement(By.id('diagram-generate')).click();
    await waitFor('the diagram', async () => (await js('return document.getElementById("diagram-frame") !== null')) || (await error()), { timeoutMs: 60000 });
    assert.equal(await error(), '');

    const requests = chat.requests();
    assert.equal(requests.length, 2);
    const asked = requests.map((r) => JSON.parse(r.body));
    assert.equal(asked[0].max_tokens, 16384);
    assert.match(asked[0].messages[0].content, /diagram-design v1\.0/);
    assert.match(asked[0].messages[1].content, /笔记标题：流程 1/);
    assert.ok(!asked[0].messages[0].content.includes('上次未返回有效 HTML'));
    assert.ok(asked[1].messages[0].content.includes('\n\n上次未返回有效 HTML，请只输出 <!DOCTYPE html> 到 </html>。'));

    // Stored under the note's folder name with the index record.
    const index = JSON.parse(readFileSync(join(vault, '.quorvel/diagrams/index.json'), 'utf8'));
    assert.equal(index.length, 1);
    const record = index[0];
    assert.equal(record.renderEngine, 'diagram-design');
    assert.equal(record.noteRelative, '读书/流程 1.md');
    assert.equal(record.diagramType, 'flowchart');
    assert.equal(record.id, String(record.createdAt));
    assert.equal(record.htmlRelative, `.quorvel/diagrams/读书-流程-1/${record.id}/diagram.html`);
    const stored = readFileSync(join(vault, record.htmlRelative), 'utf8');
    assert.match(stored, /^<!DOCTYPE html>/);
    assert.match(stored, /class="diagram-container"/);
    assert.match(stored, /qvl-diagram-embed-fix/);
    assert.doesNotMatch(stored, /<script/i);
    assert.doesNotMatch(stored, /\son[a-z]+\s*=/i);
    assert.ok(record.specHash.length > 0);
    // The still image drawn in the page, beside the page and among the note's images.
    assert.equal(record.pngRelative, `.quorvel/diagrams/读书-流程-1/${record.id}/diagram-preview.png`);
    assert.equal(record.assetsPreviewRelative, '读书/assets/diagram-preview.png');
    for (const png of [record.pngRelative, record.assetsPreviewRelative]) {
      assert.deepEqual([...readFileSync(join(vault, png)).subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47], png);
    }

    // Shown in a frame without scripts and without the page's origin.
    const frame = await driver.findElement(By.id('diagram-frame'));
    assert.equal(await frame.getAttribute('sandbox'), '');
    const srcdoc = await frame.getAttribute('srcdoc');
    assert.equal(srcdoc, stored);
    assert.equal(await js('return document.getElementById("diagram-frame").contentDocument'), null, 'the page cannot reach into the frame');
    // The frame did render the page: the program's Content-Security-Policy lets it.
    await driver.switchTo().frame(frame);
    const heading = await waitFor('the framed page', async () => {
      const found = await driver.findElements(By.id('diagram-heading'));
      return found.length > 0 ? found[0] : null;
    });
    assert.equal(await heading.getText(), '读书流程');
    assert.equal(await driver.findElement(By.css('body')).getCssValue('background-color'), 'rgb(10, 125, 59)', 'its own styles apply');
    await driver.switchTo().defaultContent();
    assert.equal(app.exitStatus(), null, 'the script of the AI page never ran');
    assert.equal(readdirSync(join(vault, '.quorvel/diagrams/读书-流程-1')).length, 1);

    await driver.findElement(By.id('diagram-insert')).click();
    const text = await js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()');
    assert.ok(text.includes('![流程 1 架构图](assets/diagram-preview.png)'), text);
    // On a line of its own: the heading stays a heading.
    assert.match(text, /(^|\n)!\[流程 1 架构图\]\(assets\/diagram-preview\.png\)(\n|$)/);
    assert.match(text, /(^|\n)# 读书流程\n/);

    // A failed render takes the earlier diagram out of the preview.
    await driver.findElement(By.id('diagram-by-rules')).click();
    await waitFor('the renderer failure', async () => (await error()).startsWith('未找到 vorrin-render'));
    assert.equal(await js('return document.getElementById("diagram-preview").childElementCount'), 0);

    // Previews never inserted do not pile up among the note's images: one replaced by the
    // next goes, the last goes when the dialog closes, and one a program left behind when
    // it ended with the dialog open goes at the next start. What the index names exists.
    const assets = () => readdirSync(join(vault, '读书', 'assets')).sort();
    const generate = async () => {
      chat.answer(completion(kAiPage));
      await driver.findElement(By.id('diagram-generate')).click();
      await waitFor('a new diagram', async () => (await js('return document.getElementById("diagram-insert").disabled === false')) || (await error()), { timeoutMs: 60000 });
      assert.equal(await error(), '');
    };
    const indexNamesWhatExists = () => waitFor('the index naming only images that exist', () =>
      JSON.parse(readFileSync(join(vault, '.quorvel/diagrams/index.json'), 'utf8'))
        .every(({ assetsPreviewRelative }) => assetsPreviewRelative === undefined || existsSync(join(vault, assetsPreviewRelative))));
    await generate();
    assert.equal(assets().length, 2, 'the preview shown has its copy');
    await generate();
    await waitFor('the replaced preview gone', () => assets().length === 2);
    await indexNamesWhatExists();
    await driver.findElement(By.id('diagram-close')).click();
    await waitFor('the unused preview gone', () => assets().length === 1);
    assert.deepEqual(assets(), ['diagram-preview.png'], 'the inserted one stays');
    await indexNamesWhatExists();

    await driver.findElement(By.css('.cm-content')).sendKeys(Key.chord(Key.CONTROL, Key.SHIFT, 'd'));
    await waitFor('the dialog', () => js('return document.getElementById("diagram-dialog") !== null'));
    await generate();
    assert.equal(assets().length, 2);
    await app.stop();
    app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
    await waitFor('the leftover gone', () => assets().length === 1);
    assert.deepEqual(assets(), ['diagram-preview.png']);
    await indexNamesWhatExists();
  } finally {
    await app.stop();
    chat.stop();
    keyring.kill();
  }
});
