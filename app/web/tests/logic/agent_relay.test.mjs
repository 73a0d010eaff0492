import assert from 'node:assert/strict';
import { test } from 'node:test';

import { answerAgentRequest, installAgentRelay, kAgentRequestEvent, kUnsavedChanges, movedNotePath } from '../../src/agent_relay.ts';

function editor(overrides = {}) {
  const seen = { saves: [], finished: [], busy: [], exports: [] };
  const shown = {
    vault: '/v',
    absolutePath: '/v/a.md',
    relative: 'a.md',
    content: '# A\n',
    dirty: false,
    selection: 'A',
    ...overrides,
  };
  return {
    seen,
    host: {
      snapshot: () => shown,
      saveForAgent: async (generation) => {
        seen.saves.push(generation);
        if (overrides.saveFails) throw overrides.saveFails;
        return { revision: 'r2' };
      },
      toolFinished: async (name) => seen.finished.push(name),
      busy: (running) => seen.busy.push(running),
      exportNote: async (job) => {
        seen.exports.push(job);
        if (overrides.exportFails) throw overrides.exportFails;
      },
    },
  };
}

const request = (kind, name, value = null) => ({ id: 'i', kind, name, args: {}, value });

test('prepare describes the editor, and refuses a writing tool while the note is unsaved', async () => {
  const cases = [
    { dirty: false, name: 'patch_note', readOnly: false, ok: true },
    { dirty: true, name: 'read_note', readOnly: true, ok: true },
    { dirty: true, name: 'search_notes', readOnly: true, ok: true },
    { dirty: true, name: 'patch_note', readOnly: false, ok: false },
    { dirty: true, name: 'move_note', readOnly: false, ok: false },
    { dirty: true, name: 'read_note', readOnly: undefined, ok: false },
  ];
  for (const c of cases) {
    const { host } = editor({ dirty: c.dirty });
    const answer = await answerAgentRequest(request('prepare', c.name, { readOnly: c.readOnly }), host);
    assert.equal(answer.ok, c.ok, `${c.name} dirty=${c.dirty}`);
    if (c.ok) assert.deepEqual(answer.value, { vault: '/v', currentRelative: 'a.md', dirty: c.dirty, content: '# A\n' });
    else assert.equal(answer.error.code, kUnsavedChanges);
  }
});

test('context gives the note and its selection; save checks the note is still the one asked for', async () => {
  const { host, seen } = editor({ dirty: true });
  const context = await answerAgentRequest(request('context', 'get_selection'), host);
  assert.deepEqual(context, {
    ok: true,
    value: { vault: '/v', absolutePath: '/v/a.md', relative: 'a.md', content: '# A\n', dirty: true, selection: 'A' },
  });
  const switched = await answerAgentRequest(request('save', 'save_current_note', { expectedPath: '/v/b.md', generation: 'g' }), host);
  assert.equal(switched.error.code, 'CONTEXT_CHANGED');
  assert.deepEqual(seen.saves, []);
  const saved = await answerAgentRequest(request('save', 'save_current_note', { expectedPath: '/v/a.md', generation: 'g' }), host);
  assert.deepEqual(saved, { ok: true, value: { revision: 'r2' } });
  assert.deepEqual(seen.saves, ['g']);

  const failing = editor({ saveFails: 'VERSION_CONFLICT: 笔记已在磁盘上被修改' });
  const refused = await answerAgentRequest(request('save', 'save_current_note', { expectedPath: '/v/a.md', generation: 'g' }), failing.host);
  assert.deepEqual(refused.error, { code: 'VERSION_CONFLICT', message: '笔记已在磁盘上被修改' });
});

test('finish refreshes only after a tool that succeeded; unknown kinds are refused, never left unanswered', async () => {
  const { host, seen } = editor();
  assert.deepEqual(await answerAgentRequest(request('finish', 'create_note', { ok: false, error: {} }), host), { ok: true });
  assert.deepEqual(await answerAgentRequest(request('finish', 'create_note', { ok: true, result: {} }), host), { ok: true });
  assert.deepEqual(seen.finished, ['create_note']);
  assert.equal((await answerAgentRequest(request('nonsense', 'x'), host)).ok, false);
  assert.equal((await answerAgentRequest(request('context', 'get_current_note'), editor({ absolutePath: '' }).host)).ok, false);
});

test('export renders Word or PDF into the destination, and refuses what it cannot do', async () => {
  const value = { destination: '/out/.qvl-export-u.docx', notePath: '/v/a.md', markdown: '# A\n', title: 'A' };
  const exportOf = (format, v = value) => ({ id: 'i', kind: 'export', name: 'export_note', args: { path: 'a.md', format }, value: v });
  const { host, seen } = editor();
  assert.deepEqual(await answerAgentRequest(exportOf('docx'), host), { ok: true, value: { path: value.destination, format: 'docx' } });
  assert.deepEqual(await answerAgentRequest(exportOf('pdf'), host), { ok: true, value: { path: value.destination, format: 'pdf' } });
  assert.deepEqual(seen.exports, [{ format: 'docx', ...value }, { format: 'pdf', ...value }]);
  for (const [format, v] of [['DOCX', value], ['md', value], ['pdf', { ...value, destination: '' }], ['pdf', null]]) {
    assert.equal((await answerAgentRequest(exportOf(format, v), host)).error.code, 'INVALID_ARGUMENT', `${format} ${JSON.stringify(v)}`);
  }
  assert.equal(seen.exports.length, 2);
  for (const [thrown, error] of [
    ['写入失败: No space left on device (os error 28)', { code: 'EXPORT_ERROR', message: '写入失败: No space left on device (os error 28)' }],
    [new Error('生成 PDF 超时'), { code: 'EXPORT_ERROR', message: '生成 PDF 超时' }],
    ['IO_ERROR: disk gone', { code: 'IO_ERROR', message: 'disk gone' }],
  ]) {
    assert.deepEqual((await answerAgentRequest(exportOf('pdf'), editor({ exportFails: thrown }).host)).error, error);
  }
});

test('every event is answered through agent_frontend_reply with its own id', async () => {
  const replies = [];
  let handler;
  const bridge = {
    listen: (event, h) => {
      assert.equal(event, kAgentRequestEvent);
      handler = h;
      return () => {};
    },
    invoke: async (command, args) => replies.push({ command, ...args }),
  };
  installAgentRelay(bridge, editor().host, () => {});
  handler({ id: 'x1', kind: 'context', name: 'get_current_note', args: {}, value: null });
  handler({ id: 'x2', kind: 'export', name: 'export_note', args: { format: 'rtf' }, value: {} });
  await new Promise((resolve) => setTimeout(resolve, 10));
  assert.deepEqual(replies.map((r) => [r.command, r.id, r.response.ok]), [
    ['agent_frontend_reply', 'x1', true],
    ['agent_frontend_reply', 'x2', false],
  ]);
});

test('the open note follows the moves of a commit result, and nothing else', () => {
  const result = { moves: { 'a.md': '类别/a.md', '旧\\b.md': '新/b.md', 'c.md': 7 }, paths: ['/v/a.md'] };
  const cases = [
    ['a.md', '类别/a.md'],
    ['旧/b.md', '新/b.md'],
    ['c.md', null],
    ['A.md', null],
    ['', null],
  ];
  for (const [relative, moved] of cases) assert.equal(movedNotePath(result, relative), moved, relative);
  assert.equal(movedNotePath({ moves: {} }, 'a.md'), null);
  assert.equal(movedNotePath(null, 'a.md'), null);
  assert.equal(movedNotePath({ status: 'committed' }, 'a.md'), null);
});
