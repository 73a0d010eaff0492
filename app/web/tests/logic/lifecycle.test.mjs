import assert from 'node:assert/strict';
import { test } from 'node:test';

import { installLifecycle, kOpenFile, kPrepareExit, kWindowHide } from '../../src/lifecycle.ts';
import { runStartup } from '../../src/startup.ts';

// The native part as the page sees it: answers per command, events sent by the test.
function fakeNative(answers) {
  const calls = [];
  const handlers = new Map();
  return {
    calls,
    bridge: {
      async invoke(command) {
        calls.push(command);
        const answer = answers[command];
        if (answer === undefined) throw `Command ${command} not found`;
        if (answer instanceof Error) throw answer.message;
        return typeof answer === 'function' ? answer() : answer;
      },
      listen(event, handler) {
        handlers.set(event, handler);
        return () => handlers.delete(event);
      },
    },
    async send(event, payload) {
      await handlers.get(event)?.(payload);
    },
  };
}

function hooks(saveAll) {
  const seen = { opened: [], reports: [] };
  return {
    seen,
    hooks: { saveAll, openFiles: (p) => seen.opened.push(p), report: (t) => seen.reports.push(t) },
  };
}

test('quitting saves first and stays open when saving fails', async () => {
  for (const [name, save, exits] of [
    ['saved', async () => {}, true],
    ['save failed', async () => Promise.reject('磁盘已满'), false],
  ]) {
    const native = fakeNative({ exit_app: null });
    const { seen, hooks: h } = hooks(save);
    installLifecycle(native.bridge, h);
    await native.send(kPrepareExit, null);
    assert.equal(native.calls.includes('exit_app'), exits, name);
    assert.equal(seen.reports.length, exits ? 0 : 1, name);
    if (!exits) assert.match(seen.reports[0], /磁盘已满/);
  }
});

test('hiding saves; handed-over files are drained once and merged with the event', async () => {
  let saves = 0;
  let queue = ['/v/a.md'];
  const native = fakeNative({ take_opened_files: () => queue.splice(0) });
  const { seen, hooks: h } = hooks(async () => void saves++);
  installLifecycle(native.bridge, h);
  await native.send(kWindowHide, null);
  assert.equal(saves, 1);
  await native.send(kOpenFile, ['/v/a.md', '/v/b.md']);
  await native.send(kOpenFile, ['/v/c.md']);
  assert.deepEqual(seen.opened, [['/v/a.md', '/v/b.md'], ['/v/c.md']]);
});

test('start-up stops at the first failure with its text', async () => {
  const ok = await runStartup(fakeNative({ load_config: { vault_path: '/v', last_opened_file: null, recent_files: [] }, take_opened_files: ['/x.md'] }).bridge);
  assert.deepEqual(ok, { config: { vault_path: '/v', last_opened_file: null, recent_files: [] }, openedFiles: ['/x.md'], error: null });
  const missing = await runStartup(fakeNative({}).bridge);
  assert.equal(missing.error, 'Command load_config not found');
  const malformed = await runStartup(fakeNative({ load_config: 'x' }).bridge);
  assert.equal(malformed.error, '设置的格式无效');
});
