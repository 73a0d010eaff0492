import assert from 'node:assert/strict';
import { test } from 'node:test';

import { checkAtStartup, downloadLinkAllowed, fromAnswer, normaliseVersion, UpdateChecker } from '../../src/update_check.ts';
import { kProgramVersion } from '../../src/program_version.ts';

test('versions read as the page shows them', () => {
  for (const [text, shown] of [
    ['1.4.3', '1.4.3'], ['1.4.0', '1.4'], ['1.4', '1.4'], [' 1.10.0 ', '1.10'], ['2.0.00', '2.0.00'],
    ['1.4.3-rc', '1.4.3-rc'], [' latest ', 'latest'], ['', ''],
  ]) {
    assert.equal(normaliseVersion(text), shown, text);
  }
});

test('a download address is opened only over https on the download site', () => {
  const host = 'download.pellow.com';
  for (const [url, allowed] of [
    ['https://download.pellow.com/downloads/Quorvel_1.5.0_x64-setup.exe', true],
    ['https://DOWNLOAD.pellow.com/x', true],
    ['http://download.pellow.com/x', false],
    ['https://download.pellow.com.evil.example/x', false],
    ['https://evil.example/download.pellow.com', false],
    ['javascript:alert(1)', false],
    ['file:///etc/passwd', false],
    ['/downloads/x.exe', false],
    ['', false],
  ]) {
    assert.equal(downloadLinkAllowed(url, host), allowed, url);
  }
  assert.equal(downloadLinkAllowed('https://download.pellow.com/x', ''), false);
});

function fakeBridge(answers) {
  const calls = [];
  return {
    calls,
    bridge: {
      async invoke(command, args) {
        calls.push([command, args]);
        const answer = answers[command];
        if (answer === undefined) throw `Command ${command} not found`;
        if (answer instanceof Error) throw answer.message;
        return typeof answer === 'function' ? answer(args) : answer;
      },
      listen() {
        return () => {};
      },
    },
  };
}

const answer = (latest, available) => ({
  update_available: available, current_version: '1.4.3', latest_version: latest, download_url: 'https://d/x',
  release_notes: ['一'], used_fallback: false, status_message: null,
});

test('the start-up check is quiet unless a newer version is published', async () => {
  for (const [answers, shown] of [
    [{ 'plugin:app|version': '1.4.3', check_for_update: answer('1.5.0', true) }, ['发现新版本 v1.5，可在设置 → 关于 中下载']],
    [{ 'plugin:app|version': '1.4.3', check_for_update: answer('1.4.3', false) }, []],
    [{ 'plugin:app|version': '1.4.3', check_for_update: new Error('创建 HTTP 客户端失败: x') }, []],
  ]) {
    const { bridge } = fakeBridge(answers);
    const notices = [];
    const host = { bridge, notices: { info: (t) => notices.push(t), error: (t) => notices.push(`error: ${t}`) } };
    await checkAtStartup(host);
    assert.deepEqual(notices, shown);
  }
});

test('the check passes the normalised version, or the built-in one, and keeps one run at a time', async () => {
  assert.match(kProgramVersion, /^\d+\.\d+\.\d+$/);
  const { bridge, calls } = fakeBridge({ 'plugin:app|version': new Error('no'), check_for_update: answer('1.4.3', false) });
  const checker = new UpdateChecker(bridge);
  const states = [];
  checker.subscribe(() => states.push(checker.state().kind));
  await Promise.all([checker.check(), checker.check()]);
  assert.deepEqual(calls.filter(([c]) => c === 'check_for_update'), [['check_for_update', { currentVersion: normaliseVersion(kProgramVersion) }]]);
  assert.deepEqual(states, ['running', 'answered']);
  assert.deepEqual(checker.held(), fromAnswer(answer('1.4.3', false)));

  const normalised = fakeBridge({ 'plugin:app|version': ' 1.5.0 ', check_for_update: (args) => ({ ...answer('1.5', false), current_version: args.currentVersion }) });
  const second = new UpdateChecker(normalised.bridge);
  await second.check();
  assert.equal(second.held().currentVersion, '1.5');
});
