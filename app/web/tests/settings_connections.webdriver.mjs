// The settings that reach a server, in the real program: the WebDAV tab against rclone on
// loopback with a Secret Service of the test's own, and the AI tab's address warning. A
// connection test tries the form without storing it, a backup by hand runs whatever the
// schedule, a save pushes nothing by itself, and a save the keyring cannot take says so.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { test } from 'node:test';

import { startSecretService } from './ai_services.mjs';
import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';
import { startRclone, webDavShown } from './webdav_server.mjs';

function secretServiceOwned() {
  const probe = spawnSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.secrets'], { encoding: 'utf8' });
  return probe.stdout.includes('boolean true');
}

// Holds the Secret Service's bus name without serving it, so every call fails at once (as
// when the keyring went away), and no keyring is started in its place.
async function blockSecretService() {
  const holder = spawn('/usr/bin/python3', ['-c', [
    'import gi',
    "gi.require_version('Gio', '2.0')",
    'from gi.repository import Gio, GLib',
    "Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.secrets', Gio.BusNameOwnerFlags.NONE, None, None, None)",
    'GLib.MainLoop().run()',
  ].join('\n')], { stdio: 'ignore' });
  await waitFor('the blocked Secret Service', secretServiceOwned);
  return holder;
}

test('connection tests, backups by hand and saves do what they say', async () => {
  const vault = realpathSync(freshFolder('vault'));
  writeFileSync(join(vault, '一.md'), '# 一\n');
  const config = freshFolder('config');
  writeFileSync(join(config, 'config.json'), JSON.stringify({ vault_path: vault, last_opened_file: null, recent_files: [] }));
  const served = freshFolder('served');
  let keyring = await startSecretService();
  const rclone = await startRclone(served);
  let holder = null;
  const app = await startProgram({ env: { QVL_CONFIG_DIR: config } });
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const text = (id) => js('return document.getElementById(arguments[0])?.textContent ?? null', id);
  const hidden = (id) => js('return document.getElementById(arguments[0]).hidden', id);
  const click = async (id) => (await app.driver.findElement({ id })).click();
  const type = async (id, value) => {
    const input = await app.driver.findElement({ id });
    await input.clear();
    if (value !== '') await input.sendKeys(value);
  };
  const status = async (what, wanted) => {
    await waitFor(what, async () => {
      const shown = await text('webdav-status');
      return typeof wanted === 'string' ? shown === wanted : wanted.test(shown ?? '');
    });
  };
  try {
    await click('open-settings');
    await click('settings-tab-webdav');
    await waitFor('the loaded tab', async () => (await js('return document.getElementById("webdav-remote").value')) === '/quorvel');
    await type('webdav-url', rclone.url);
    await type('webdav-username', 'qvl');
    await type('webdav-password', 'dav-pass');
    await type('webdav-remote', '/backup');
    await type('webdav-interval', '1');

    // The test tries the form as it stands and stores nothing of it.
    await click('webdav-test');
    await status('the first test', 'WebDAV 连接成功');
    assert.equal(existsSync(join(config, 'webdav-config.json')), false);

    // Scheduled pushing stays off; the backup asked for by hand still runs.
    await click('webdav-save');
    await status('the save', '同步设置已保存');
    await click('webdav-push');
    await status('the backup by hand', /^已上传 [1-9]\d* 个文件，跳过 0 个未变更文件$/);
    assert.equal(readFileSync(join(served, 'backup', '一.md'), 'utf8'), '# 一\n');

    // Switching the schedule on only starts its wait: nothing is pushed by the save.
    writeFileSync(join(vault, '二.md'), '二\n');
    await click('webdav-enabled');
    await click('webdav-save');
    await status('the second save', '同步设置已保存');
    await sleep(3000);
    assert.equal(existsSync(join(served, 'backup', '二.md')), false);
    assert.equal(await text('webdav-sync-state'), '');

    // A guessed password is tried, named as what is wrong, and never replaces the saved one.
    await type('webdav-password', 'guess');
    await click('webdav-test');
    await status('the refused test', '连接失败: HTTP 401 Unauthorized（用户名或密码错误）');
    await type('webdav-password', '');
    await click('webdav-test');
    await status('the test with the stored password', 'WebDAV 连接成功');
    assert.equal(await hidden('webdav-password-saved'), false);

    // The keyring gone: a save that has to store a password says that storing failed, and
    // nothing claims a password is saved.
    keyring.kill();
    await waitFor('the keyring to go', () => !secretServiceOwned());
    holder = await blockSecretService();
    await type('webdav-password', 'new-pass');
    await click('webdav-save');
    await status('the refused save', /^写入 WebDAV 配置失败: /);
    await waitFor('the hint to go', () => hidden('webdav-password-saved'));

    // The AI tab warns about plain http to another machine, as the WebDAV tab does, and
    // lets it be saved.
    await click('settings-tab-ai');
    await waitFor('the AI tab', async () => (await js('return document.getElementById("ai-base-url").disabled')) === false);
    await type('ai-base-url', 'http://192.168.1.20:8080/v1');
    assert.equal(await hidden('ai-http-warning'), false);
    assert.match(await text('ai-http-warning'), /http:\/\//);
    await type('ai-base-url', 'http://127.0.0.1:8080/v1');
    assert.equal(await hidden('ai-http-warning'), true);
  } catch (error) {
    console.log(await webDavShown(app.driver));
    throw error;
  } finally {
    await app.stop();
    rclone.child.kill();
    keyring.kill();
    holder?.kill();
  }
});
