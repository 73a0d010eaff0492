// The update check in the real program under WebKitWebDriver: the program built for the
// tests asks the manifest server of this test on loopback, the page announces a newer
// version at start-up, and the "关于" panel shows each check's answer.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { freshFolder, startProgram, waitFor } from './gui_harness.mjs';

const port = process.env.QVL_TEST_MANIFEST_PORT;
const downloadHost = process.env.QVL_TEST_DOWNLOAD_HOST;
const version = process.env.QVL_PROGRAM_VERSION;

// The tests' scripted loopback server, on the port the program was built to ask.
async function startManifestServer(folder) {
  const script = join(folder, 'script.json');
  const log = join(folder, 'requests.jsonl');
  writeFileSync(log, '');
  const serve = (answer) => writeFileSync(script, JSON.stringify([answer]));
  serve({ status: 404, body: '' });
  const server = new URL('../../../test-support/chat_completions_server.py', import.meta.url).pathname;
  const child = spawn('python3', [server, script, log, port], { stdio: ['pipe', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', () => reject(new Error('the manifest server ended')));
    child.stdout.once('data', resolve);
  });
  return {
    serve,
    manifest: (manifest) => serve({ status: 200, body: JSON.stringify(manifest) }),
    requests: () => readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line)),
    stop: () => child.stdin.end(),
  };
}

test('the 关于 panel shows the answer of a check against the manifest server', async () => {
  assert.ok(port && downloadHost, 'run me through ctest (the port and host are build settings)');
  const server = await startManifestServer(freshFolder('manifest'));
  const download = `https://${downloadHost}/downloads/Quorvel_1.5.0_x64-setup.exe`;
  server.manifest({ version: '1.5.0', downloadUrl: download, releaseNotes: ['新增：目录可折叠', '修复：导出时的图片路径'] });
  const app = await startProgram({ env: { QVL_CONFIG_DIR: freshFolder('config') } });
  const text = (selector) =>
    app.driver.executeScript('return document.querySelector(arguments[0])?.textContent ?? null', selector);
  try {
    await waitFor('the start-up notice', async () =>
      (await text('#notices'))?.includes('发现新版本 v1.5，可在设置 → 关于 中下载'),
    );

    await app.driver.executeScript('document.getElementById("open-settings").click()');
    await app.driver.executeScript('document.getElementById("settings-tab-about").click()');
    // Opening the tab shows the answer the start-up check holds, without asking again.
    assert.equal(await app.driver.executeScript('return document.getElementById("about-update").dataset.state'), 'answered');
    await waitFor('the held answer', async () => (await text('#about-latest')) === '有新版本 v1.5 可下载');
    assert.equal(await text('#about-version'), `版本 v${version}`);
    assert.equal(await text('#about-download'), '去官网下载');
    assert.equal(await text('#about-notes h3'), 'v1.5 有什么新东西');
    assert.deepEqual(
      await app.driver.executeScript('return [...document.querySelectorAll("#about-notes li")].map((li) => li.textContent)'),
      ['新增：目录可折叠', '修复：导出时的图片路径'],
    );
    assert.equal(await text('#about-note'), null);

    // An address off the download site is shown, never offered as a button.
    server.manifest({ version: '1.6.0', downloadUrl: 'https://evil.example/Quorvel.exe' });
    await app.driver.executeScript('document.getElementById("about-check-update").click()');
    await waitFor('the second answer', async () => (await text('#about-latest')) === '有新版本 v1.6 可下载');
    assert.equal(await text('#about-download'), null);
    assert.equal(await text('#about-download-text'), '下载地址：https://evil.example/Quorvel.exe');
    assert.equal(await text('#about-notes'), null);

    server.serve({ status: 404, body: 'not here' });
    await app.driver.executeScript('document.getElementById("about-check-update").click()');
    // Only the built-in copy answered: the panel says it could not check.
    await waitFor('the built-in answer', async () => (await text('#about-latest')) === `未能检查更新，已与内置版本信息（v${version}）比对`);
    assert.equal(
      await text('#about-note'),
      '无法从官网获取更新信息（官网尚未发布 version.json）。已使用内置版本信息比对，也可直接访问 127.0.0.1 下载。',
    );
    assert.equal(await app.driver.executeScript('return document.getElementById("about-check-update").disabled'), false);

    // The start-up check and the two buttons (the suite's unit tests may ask the same port).
    const asked = server.requests();
    assert.ok(asked.length >= 3, `${asked.length} requests`);
    for (const request of asked) assert.deepEqual([request.method, request.path, request.body], ['GET', '/version.json', '']);
  } finally {
    await app.stop();
    server.stop();
  }
});
