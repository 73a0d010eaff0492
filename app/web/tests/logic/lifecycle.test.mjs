import assert from 'node:assert/strict';
import { test } from 'node:test';

import { installLifecycle, kOpenFile, kPrepareExit, kWindowHide } from '../../src/lifecycle.ts';
import { OpenedFilesInbox } from '../../src/opened_files.ts';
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
  const seen = { reports: [] };
  return {
    seen,
    hooks: { saveAll, takeOpenedFiles: () => {}, report: (t) => seen.reports.push(t) },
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

test('hiding saves; "open-file" only asks the page to take the queued files', async () => {
  let saves = 0;
  let takes = 0;
  const native = fakeNative({});
  const { hooks: h } = hooks(async () => void saves++);
  installLifecycle(native.bridge, { ...h, takeOpenedFiles: () => void takes++ });
  await native.send(kWindowHide, null);
  assert.equal(saves, 1);
  await native.send(kOpenFile, ['/v/a.md', '/v/b.md']);
  assert.equal(takes, 1);
});

// Files handed over while start-up runs: start-up's own take and the event's take may
// interleave in any order; each file reaches the import once, after the vault is shown.
test('handed-over files are delivered exactly once, however the takes interleave', async () => {
  let queue = ['/o/a.md'];
  const native = fakeNative({ take_opened_files: () => queue.splice(0) });
  const inbox = new OpenedFilesInbox(native.bridge, () => {});
  const delivered = [];
  const startupTake = inbox.drain();
  queue.push('/o/b.md');
  const eventTake = inbox.drain();
  await Promise.all([startupTake, eventTake]);
  assert.deepEqual(delivered, [], 'held until the vault is shown');
  inbox.ready((paths) => delivered.push(...paths));
  queue.push('/o/c.md');
  await inbox.drain();
  await inbox.drain();
  assert.deepEqual(delivered, ['/o/a.md', '/o/b.md', '/o/c.md']);
});

const kConfig = { vault_path: '/v', last_opened_file: null, recent_files: [] };

test('start-up calls the program in its order and saves a reconciled order only when it differs', async () => {
  for (const [name, saved, saves] of [
    ['order already right', { '': ['b.md', 'a.md'] }, false],
    ['order missing an entry', { '': ['b.md'] }, true],
  ]) {
    const native = fakeNative({
      load_config: kConfig,
      take_opened_files: ['/x.md'],
      resolve_vault_path: '/v',
      save_config: null,
      agent_bind_vault: null,
      list_vault_files: { files: [{ path: '/v/a.md', relative: 'a.md' }, { path: '/v/b.md', relative: 'b.md' }], folders: [] },
      load_vault_order: saved,
      save_vault_order: null,
      rebuild_vault_link_index: null,
    });
    const inbox = new OpenedFilesInbox(native.bridge, () => {});
    const state = await runStartup(native.bridge, inbox);
    assert.equal(state.error, null, name);
    assert.deepEqual(state.vault.order, { '': ['b.md', 'a.md'] }, name);
    const expected = ['load_config', 'take_opened_files', 'resolve_vault_path', 'save_config', 'agent_bind_vault', 'list_vault_files', 'load_vault_order'];
    if (saves) expected.push('save_vault_order');
    assert.deepEqual(native.calls, expected, name);
  }
});

test('start-up makes the default vault when none is set, and stops at the first failure', async () => {
  const fresh = fakeNative({
    load_config: { vault_path: null, last_opened_file: null, recent_files: [] },
    ensure_default_vault: '/home/u/Documents/Quorvel',
    take_opened_files: [],
    resolve_vault_path: '/home/u/Documents/Quorvel',
    save_config: null,
    agent_bind_vault: null,
    list_vault_files: { files: [], folders: [] },
    load_vault_order: {},
    rebuild_vault_link_index: null,
  });
  const state = await runStartup(fresh.bridge, new OpenedFilesInbox(fresh.bridge, () => {}));
  assert.equal(state.config.vault_path, '/home/u/Documents/Quorvel');
  assert.deepEqual(fresh.calls.slice(0, 3), ['load_config', 'ensure_default_vault', 'take_opened_files']);
  assert.ok(!fresh.calls.includes('save_vault_order'), 'an empty vault with no order file writes none');

  for (const [answers, error] of [
    [{}, 'Command load_config not found'],
    [{ load_config: 'x' }, '设置的格式无效'],
    [{ load_config: kConfig, take_opened_files: [], resolve_vault_path: new Error('笔记目录不存在: /v') }, '笔记目录不存在: /v'],
    [
      {
        load_config: kConfig,
        take_opened_files: [],
        resolve_vault_path: '/v',
        save_config: null,
        agent_bind_vault: new Error('APP_BUSY: 笔记库正被其他程序使用'),
        list_vault_files: { files: [], folders: [] },
        load_vault_order: {},
      },
      'APP_BUSY: 笔记库正被其他程序使用',
    ],
  ]) {
    const native = fakeNative(answers);
    const failed = await runStartup(native.bridge, new OpenedFilesInbox(native.bridge, () => {}));
    assert.equal(failed.error, error);
    assert.equal(failed.vault, null);
  }
});

test('settings asked before the page was built are not asked again', async () => {
  const native = fakeNative({
    take_opened_files: [],
    resolve_vault_path: '/v',
    save_config: null,
    agent_bind_vault: null,
    list_vault_files: { files: [], folders: [] },
    load_vault_order: {},
  });
  const state = await runStartup(native.bridge, new OpenedFilesInbox(native.bridge, () => {}), Promise.resolve(kConfig));
  assert.equal(state.error, null);
  assert.equal(state.config.vault_path, '/v');
  assert.ok(!native.calls.includes('load_config'));
});
