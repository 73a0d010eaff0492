// The WebDAV tab and the push schedule in the real program, against rclone serving WebDAV
// on loopback, with a Secret Service of the test's own for the password: the tab saves,
// tests and backs up at once.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { startSecretService } from './ai_services.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';
import { startRclone, webDavShown } from './webdav_server.mjs';

test('the WebDAV tab saves, tests and backs up', async () => {
  const vault = realpathSync(freshFolder('vault'));
  mkdirSync(join(vault, '子 目录'));
  writeFileSync(join(vault, '子 目录', '笔记 #1.md'), '# 第一篇\n');
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  const served = freshFolder('served');
  const keyring = await startSecretService();
  const rclone = await startRclone(served);
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0])?.textContent ?? null', id);
  const type = async (id, value) => {
    const input = await app.driver.findElement({ id });
    await input.clear();
    await input.sendKeys(value);
  };
  try {
    await (await app.driver.findElement({ id: 'open-settings' })).click();
    await (await app.driver.findElement({ id: 'settings-tab-webdav' })).click();
    await waitFor('the loaded tab', async () => (await js('return document.getElementById("webdav-remote").value')) === '/quorvel');

    // The warning beside the address: plain http to another machine, not to this one.
    await type('webdav-url', 'http://nas.example.com/dav');
    assert.equal(await js('return document.getElementById("webdav-http-warning").hidden'), false);
    await type('webdav-url', `${rclone.url}/`);
    assert.equal(await js('return document.getElementById("webdav-http-warning").hidden'), true);
    await type('webdav-username', 'qvl');
    await type('webdav-password', 'dav-pass');
    await type('webdav-remote', '/backup');
    await type('webdav-interval', '1分');
    assert.equal(await js('return document.getElementById("webdav-interval").value'), '1');
    await (await app.driver.findElement({ id: 'webdav-enabled' })).click();

    await (await app.driver.findElement({ id: 'webdav-save' })).click();
    await waitFor('the save', async () => (await text('webdav-status')) === '同步设置已保存');
    assert.equal(await js('return document.getElementById("webdav-password").value'), '');
    assert.equal(await js('return document.getElementById("webdav-password-saved").hidden'), false);
    const stored = readFileSync(join(config, 'webdav-config.json'), 'utf8');
    assert.doesNotMatch(stored, /dav-pass/);

    await (await app.driver.findElement({ id: 'webdav-test' })).click();
    await waitFor('the test result', async () => (await text('webdav-status')) === 'WebDAV 连接成功');

    await (await app.driver.findElement({ id: 'webdav-push' })).click();
    await waitFor('the first backup', async () => /^已上传 [1-9]\d* 个文件，跳过 0 个未变更文件$/.test(await text('webdav-status')));
    assert.equal(readFileSync(join(served, 'backup', '子 目录', '笔记 #1.md'), 'utf8'), '# 第一篇\n');

    writeFileSync(join(vault, '新.md'), '新的\n');
    await (await app.driver.findElement({ id: 'webdav-push' })).click();
    await waitFor('the push at once', async () => /^已上传 1 个文件，跳过 [1-9]\d* 个未变更文件$/.test(await text('webdav-status')));
    assert.ok(existsSync(join(served, 'backup', '新.md')));
    assert.match(await text('webdav-last'), /^上次推送：.*上传 1 个，跳过 [1-9]\d* 个$/);
  } catch (error) {
    console.log(await webDavShown(app.driver));
    throw error;
  } finally {
    await app.stop();
    rclone.child.kill();
    keyring.kill();
  }
});
