// What a note's content can reach in the real program under WebKitWebDriver: notes read
// beneath the vault, commands held to the vault the program shows, files outside it
// reached only once the person chose them in a dialog, a note the editor could not hold
// refused at open, and markup sanitised without losing any of the note's text.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, realpathSync, rmSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const kSecret = 'PRIVATE KEY 不该出现';
const kMentions = [
  '# 标签',
  '',
  '第一节 提到 <iframe> 标签',
  '',
  '第二节 提到 <style> 标签',
  '',
  '第三节 提到 <title> 标签',
  '',
  '第四节 <a href="javascript:alert(1)">脚本</a> <a href="data:text/html,x">内联</a> <a href=" JaVaScRiPt:alert(2)">空白</a> 完',
  '',
].join('\n');

function fixture() {
  const vault = realpathSync(freshFolder('vault'));
  writeFileSync(join(vault, '甲.md'), '# 甲\n正文甲\n');
  writeFileSync(join(vault, '乙.md'), '# 乙\n正文乙\n');
  writeFileSync(join(vault, '提及.md'), kMentions);
  writeFileSync(join(vault, '引用.md'), '# 引用\n\n![[提及]]\n');
  // 600 MB of NUL bytes (sparse): no note the editor could hold.
  writeFileSync(join(vault, '巨大.md'), '');
  truncateSync(join(vault, '巨大.md'), 600 * 1024 * 1024);
  const outside = realpathSync(freshFolder('outside'));
  writeFileSync(join(outside, 'id_rsa'), kSecret);
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: join(vault, '甲.md'), recent_files: [] }));
  return { vault, outside, config };
}

test('the page reaches the shown vault beneath it, and outside files only once chosen', async () => {
  const { vault, outside, config } = fixture();
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const editorText = () => js('return document.querySelector(".cm-content").cmTile.root.view.state.doc.toString()');
  const notices = () => js('return [...document.querySelectorAll(".notice.error")].map(n => n.textContent)');
  const secret = join(outside, 'id_rsa');
  // Clicked again while nothing shows: a click while start-up still redraws the tree is lost.
  const openFromTree = (relative, shown) =>
    waitFor(`${relative} opened`, async () => {
      if (await shown()) return true;
      await js('document.querySelector(".tree-row[data-relative=\'" + arguments[0] + "\']").click()', relative);
      await new Promise((resolve) => setTimeout(resolve, 500));
      return shown();
    });
  try {
    await waitFor('the first note', async () => (await editorText()).includes('正文甲'));

    // A note swapped for a link to an outside file after the tree listed it.
    rmSync(join(vault, '乙.md'));
    symlinkSync(secret, join(vault, '乙.md'));
    await openFromTree('乙.md', async () => (await notices()).length > 0);
    assert.ok(!(await editorText()).includes('PRIVATE KEY'));
    assert.ok(!JSON.stringify(await notices()).includes('PRIVATE KEY'));

    // A file the editor could not hold is refused with a reason, and the page goes on.
    await openFromTree('巨大.md', async () => (await notices()).some((text) => text.includes('无法打开笔记：文件过大')));
    await openFromTree('甲.md', async () => (await editorText()).includes('正文甲'));

    // A command names the vault it acts on: only the shown one is accepted.
    const planted = join(outside, 'planted.md');
    const wrongVault = await app.invoke('write_file', { path: planted, content: 'x', vaultPath: '/' });
    assert.equal(wrongVault.ok, false);
    assert.match(wrongVault.error, /^只能操作当前打开的笔记库/);
    assert.equal(existsSync(planted), false);

    // Outside the vault, nothing is read or written that the person did not choose.
    const zip = join(outside, 'export.zip');
    const refused = {
      read_file: { path: secret },
      read_binary_file: { path: secret },
      read_file_snapshot: { path: secret },
      write_file: { path: planted, content: 'x' },
      write_binary_file: { path: planted, data: [1, 2] },
      write_zip_archive: { destPath: zip, entries: [{ zipPath: 'a.md', textContent: 'a' }] },
    };
    for (const [name, args] of Object.entries(refused)) {
      const answer = await app.invoke(name, args);
      assert.equal(answer.ok, false, name);
      assert.match(answer.error, /^不允许读写笔记库和授权目录以外未经选择的文件/, name);
    }
    assert.equal(existsSync(planted), false);
    assert.equal(existsSync(zip), false);

    // A file picked in the save dialog is the person's choice; a secret packed into it is not.
    assert.deepEqual(await app.invoke('test:dialog|answer_save', { path: zip }), { ok: true, value: null });
    assert.deepEqual(await app.invoke('plugin:dialog|save', { title: '导出' }), { ok: true, value: zip });
    const packedSecret = await app.invoke('write_zip_archive', { destPath: zip, entries: [{ zipPath: 'k', diskPath: secret }] });
    assert.equal(packedSecret.ok, false);
    assert.equal(existsSync(zip), false);
    const chosen = await app.invoke('write_zip_archive', { destPath: zip, entries: [{ zipPath: '甲.md', diskPath: join(vault, '甲.md') }] });
    assert.deepEqual(chosen, { ok: true, value: null });
    assert.ok(readFileSync(zip).includes('PK'));

    // Text that mentions raw-text tags keeps every character after them, in the HTML
    // export and in an embed, and no script or inline-document link survives.
    await openFromTree('提及.md', async () => (await editorText()).includes('第四节'));
    const html = join(outside, '提及.html');
    assert.deepEqual(await app.invoke('test:dialog|answer_save', { path: html }), { ok: true, value: null });
    await js('document.getElementById("export-note").click()');
    await waitFor('the export menu', () => js('return !document.getElementById("export-menu").hidden'));
    await js('setTimeout(() => document.getElementById("export-html").click())');
    await waitFor('the HTML export', async () => existsSync(html) && (await js('return !document.getElementById("export-note").disabled')), { timeoutMs: 60000 });
    const exported = readFileSync(html, 'utf8');
    for (const text of ['第一节', '第二节', '第三节', '第四节', '脚本', '内联', '空白', '完']) assert.ok(exported.includes(text), text);
    assert.doesNotMatch(exported, /href="\s*(javascript|data):/i);
    await openFromTree('引用.md', async () => (await js('return document.querySelector(".cm-embed-body")?.textContent ?? ""')).includes('完'));
    const embed = await js('return document.querySelector(".cm-embed-body").textContent');
    for (const text of ['第二节', '第三节', '第四节']) assert.ok(embed.includes(text), text);
    assert.equal(await js('return document.querySelectorAll(".cm-embed-body [href], .cm-embed-body iframe, .cm-embed-body style").length'), 0);
  } finally {
    await app.stop();
  }
});
