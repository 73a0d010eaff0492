// The note stays in sight beside the dialogs a person reads against it (the AI's answer,
// its failure, the settings), in the smallest window and in a larger one: no line of the
// note's text lies under the dialog, and each is what the window shows at its middle.
import assert from 'node:assert/strict';
import { realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { By } from 'selenium-webdriver';

import { startChatServer, startSecretService } from './ai_services.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const completion = (content) => ({ body: JSON.stringify({ model: 'served', choices: [{ message: { content }, finish_reason: 'stop' }] }) });

const kNote = ['# 对照', '', '要润色的第一句。', '第二句写得有些啰嗦，需要和润色结果逐字比较，所以这一行要长到在窄窗口里折行才好。', '第三句。', '- 要点一', '- 要点二', '第六句收尾。', ''].join('\n');

// The note's text lines in the window, and those a dialog covers: a line whose box meets
// the dialog's, or whose middle shows something other than the line itself.
const kMeasure = `
  const dialog = document.getElementById(arguments[0]).getBoundingClientRect();
  const scroller = document.querySelector('.cm-scroller').getBoundingClientRect();
  const lines = [...document.querySelectorAll('.cm-content .cm-line')].filter((line) => line.textContent.trim() !== '');
  const seen = [];
  const covered = [];
  for (const line of lines) {
    const range = document.createRange();
    range.selectNodeContents(line);
    const box = range.getBoundingClientRect();
    if (box.top < scroller.top || box.bottom > Math.min(scroller.bottom, innerHeight)) continue;
    seen.push(line.textContent);
    const meets = box.left < dialog.right && box.right > dialog.left && box.top < dialog.bottom && box.bottom > dialog.top;
    const shown = document.elementFromPoint((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    if (meets || !line.contains(shown)) covered.push(line.textContent);
  }
  const inWindow = dialog.left >= 0 && dialog.top >= 0 && dialog.right <= innerWidth && dialog.bottom <= innerHeight;
  return { seen: seen.length, covered, inWindow };`;

test('the note is readable beside the AI answer, the AI failure and the settings', async () => {
  const keyring = await startSecretService();
  const chat = await startChatServer();
  const vault = realpathSync(freshFolder('vault'));
  writeFileSync(join(vault, '对照.md'), kNote);
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: join(vault, '对照.md'), recent_files: [] }));
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const { driver } = app;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  const exists = (id) => js('return document.getElementById(arguments[0]) !== null', id);
  const click = (selector) => js('document.querySelector(arguments[0]).click()', selector);
  try {
    await waitFor('the note', async () => (await js('return document.getElementById("note-title").textContent')) === '对照');
    const saved = await app.invoke('save_ai_config', {
      config: { enabled: true, provider: 'openai', baseUrl: chat.baseUrl, apiKey: 'sk-beside-test-0123456789', model: 'gpt-4o-mini' },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const askPolish = async () => {
      await js(`const view = document.querySelector(".cm-content").cmTile.root.view;
        const at = view.state.doc.toString().indexOf('要润色的第一句');
        view.dispatch({ selection: { anchor: at, head: at + 7 } });
        view.focus();`);
      await click('#ai-assist-button');
      await waitFor('the menu', () => exists('ai-assist-menu'));
      await click('#ai-action-polish');
    };
    const dialogs = [
      ['settings-dialog', () => click('#open-settings'), () => click('#settings-dialog [aria-label="关闭设置"]')],
      ['ai-result-dialog', async () => {
        chat.answer(completion('润色后的第一句。'));
        await askPolish();
      }, () => click('#ai-close')],
      ['ai-error-dialog', async () => {
        chat.answer({ status: 500, body: JSON.stringify({ error: { message: 'down' } }) });
        await askPolish();
      }, () => click('#ai-error-dialog .modal-actions button')],
    ];
    for (const [width, height] of [[800, 500], [1200, 800]]) {
      await driver.manage().window().setRect({ width, height });
      await waitFor(`the ${width}×${height} window`, () => js('return Math.abs(innerWidth - arguments[0]) < 40 && Math.abs(innerHeight - arguments[1]) < 60', width, height));
      for (const [id, open, close] of dialogs) {
        await open();
        await waitFor(id, () => exists(id));
        // The panes settle once the dialog is in.
        await js('return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))');
        const measured = await js(kMeasure, id);
        assert.ok(measured.seen >= 3, `${id} at ${width}×${height}: ${JSON.stringify(measured)}`);
        assert.deepEqual({ covered: measured.covered, inWindow: measured.inWindow }, { covered: [], inWindow: true }, `${id} at ${width}×${height}`);
        await close();
        await waitFor(`${id} closed`, async () => !(await exists(id)));
      }
    }
  } finally {
    await app.stop();
    chat.stop();
    keyring.kill();
  }
});
