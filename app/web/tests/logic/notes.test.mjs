import assert from 'node:assert/strict';
import { test } from 'node:test';

import { shownFault, splitFault } from '../../src/fault_text.ts';
import { SaveConflict, saveNote } from '../../src/note_save.ts';
import { matchNotes } from '../../src/note_match.ts';
import { SaveQueue } from '../../src/save_queue.ts';
import { moveFolderKeys, placeEntry, reconcileOrder, renameFolderInOrder } from '../../src/vault_order.ts';
import { buildTree, visibleRows } from '../../src/vault_tree.ts';
import { assetUrl, resolveNoteReference } from '../../src/vault_paths.ts';

test('a failure text splits at its first ": " only', () => {
  for (const [text, head, detail, code] of [
    ['VERSION_CONFLICT: 笔记已被修改: 请重试', 'VERSION_CONFLICT', '笔记已被修改: 请重试', 'VERSION_CONFLICT'],
    ['写入失败: IO_ERROR: Permission denied (os error 13)', '写入失败', 'IO_ERROR: Permission denied (os error 13)', null],
    ['Command x not found', null, 'Command x not found', null],
    [': nothing before', null, ': nothing before', null],
  ]) {
    assert.deepEqual(splitFault(text), { head, detail, code }, text);
  }
});

test('a notice shows a failure\'s context and its words, not its code', () => {
  for (const [text, head, detail] of [
    ['APP_BUSY: 笔记库正在被另一操作使用，请稍后重试', null, '笔记库正在被另一操作使用，请稍后重试'],
    ['VERSION_CONFLICT: 磁盘内容已变化，保留编辑器内容，未覆盖文件', null, '磁盘内容已变化，保留编辑器内容，未覆盖文件'],
    ['写入失败: APP_BUSY: 笔记库正在被另一操作使用，请稍后重试', '写入失败', '笔记库正在被另一操作使用，请稍后重试'],
    ['IO_ERROR: 读取失败: No such file or directory (os error 2)', '读取失败', 'No such file or directory (os error 2)'],
    ['导出失败: 无法写入剪贴板', '导出失败', '无法写入剪贴板'],
    ['APP_BUSY: ', 'APP_BUSY', ''],
    ['Command x not found', null, 'Command x not found'],
  ]) {
    assert.deepEqual(shownFault(text), { head, detail }, text);
  }
});

const listing = (files, folders = []) => ({ files: files.map((relative) => ({ path: `/v/${relative}`, relative })), folders });

test('the saved order is reconciled with the disk', () => {
  const disk = listing(['a.md', 'b.md', 'c/x.md', 'c/y.md', 'new.md'], ['c', 'c/d']);
  const { order, changed } = reconcileOrder(disk, {
    '': ['b.md', 'gone.md', 'c', 'a.md', 'b.md'],
    c: ['y.md', 'x.md'],
    vanished: ['z.md'],
  });
  assert.deepEqual(order, { '': ['b.md', 'c', 'a.md', 'new.md'], c: ['y.md', 'x.md', 'd'] });
  assert.equal(changed, true);
  assert.equal(reconcileOrder(disk, order).changed, false, 'a reconciled order is stable');
  assert.equal(reconcileOrder(listing([]), {}).changed, false);
  assert.equal(reconcileOrder(listing([], ['e']), { '': ['e'], e: [] }).changed, false, 'an empty category needs no entry');
  assert.deepEqual(reconcileOrder(listing(['a.md']), { '': 5 }).order, { '': ['a.md'] }, 'a damaged entry reads as none');
});

test('the tree follows the order; moves carry a category arrangement along', () => {
  const disk = listing(['a.md', 'b.md', 'c/x.md', 'c/y.md'], ['c']);
  let order = reconcileOrder(disk, { '': ['b.md', 'c', 'a.md'], c: ['y.md', 'x.md'] }).order;
  const names = (tree, open = new Set()) => visibleRows(tree, open).map((r) => `${'  '.repeat(r.depth)}${r.node.name}`);
  assert.deepEqual(names(buildTree('/v', disk, order), new Set(['c'])), ['b.md', 'c', '  y.md', '  x.md', 'a.md']);
  order = placeEntry(order, '', 'a.md', 'b.md');
  assert.deepEqual(order[''], ['a.md', 'b.md', 'c']);
  order = placeEntry(order, '', 'a.md', null);
  assert.deepEqual(order[''], ['b.md', 'c', 'a.md']);
  assert.deepEqual(moveFolderKeys({ c: ['y.md'], 'c/d': ['z.md'], cc: ['q.md'] }, 'c', 'e/c'), { 'e/c': ['y.md'], 'e/c/d': ['z.md'], cc: ['q.md'] });
});

test('a renamed category keeps its place among its siblings and its own arrangement', () => {
  const saved = { '': ['b.md', 'c', 'cc', 'a.md'], c: ['y.md', 'd', 'x.md'], 'c/d': ['z.md', 'w.md'], cc: ['q.md'] };
  assert.deepEqual(renameFolderInOrder(saved, 'c', '读书'), {
    '': ['b.md', '读书', 'cc', 'a.md'],
    读书: ['y.md', 'd', 'x.md'],
    '读书/d': ['z.md', 'w.md'],
    cc: ['q.md'],
  });
  assert.deepEqual(renameFolderInOrder(saved, 'c/d', 'c/e'), {
    '': saved[''],
    c: ['y.md', 'e', 'x.md'],
    'c/e': ['z.md', 'w.md'],
    cc: ['q.md'],
  });
  // A parent without a saved arrangement gets none: the listing places the category.
  assert.deepEqual(renameFolderInOrder({ c: ['x.md'] }, 'c', 'e'), { e: ['x.md'] });
});

test('saves run one at a time, in order, and a failure does not stop the next', async () => {
  const queue = new SaveQueue();
  const log = [];
  const job = (name, ms, fail = false) => () =>
    new Promise((resolve, reject) => setTimeout(() => (log.push(name), fail ? reject(name) : resolve(name)), ms));
  const results = await Promise.allSettled([queue.run(job('a', 30)), queue.run(job('b', 1, true)), queue.run(job('c', 1))]);
  assert.deepEqual(log, ['a', 'b', 'c']);
  assert.deepEqual(results.map((r) => r.status), ['fulfilled', 'rejected', 'fulfilled']);
});

// The native part as far as a save reaches it: one note on "disk", with revisions; a save
// carrying a revision the disk no longer has is refused, as the program refuses it.
function noteDisk({ content, revision = 'r1', writeFails = null, indexFails = false }) {
  const disk = { content, revision, n: 1, gone: false };
  const calls = [];
  const bridge = {
    async invoke(command, args) {
      calls.push([command, args]);
      if (command === 'read_file_snapshot') {
        if (disk.gone) throw 'No such file or directory (os error 2)';
        return { content: disk.content, revision: disk.revision };
      }
      if (command === 'write_file') {
        if ('expectedRevision' in args && (disk.gone || args.expectedRevision !== disk.revision)) {
          throw 'VERSION_CONFLICT: 磁盘内容已变化，保留编辑器内容，未覆盖文件';
        }
        disk.gone = false;
        if (writeFails && !writeFails.startsWith('同步源文件失败')) throw writeFails;
        disk.content = args.content;
        disk.revision = `r${++disk.n}`;
        if (writeFails) throw writeFails;
        return disk.revision;
      }
      if (command === 'update_link_index_for_file') {
        if (indexFails) throw 'INVALID_PATH: 路径无效';
        return null;
      }
      throw `Command ${command} not found`;
    },
    listen: () => () => {},
  };
  return { disk, calls, bridge };
}

const note = (savedText, revision = 'r1') => ({ path: '/v/n.md', relative: 'n.md', savedText, revision });

test('a save writes with the expected revision and then updates the link index', async () => {
  const { disk, calls, bridge } = noteDisk({ content: 'old' });
  const outcome = await saveNote(bridge, '/v', note('old'), '新的 text\r\n');
  assert.deepEqual(outcome, { revision: 'r2', warning: null });
  assert.equal(disk.content, '新的 text\r\n');
  const write = calls.find(([c]) => c === 'write_file')[1];
  assert.deepEqual(write, { path: '/v/n.md', content: '新的 text\r\n', vaultPath: '/v', expectedRevision: 'r1' });
  assert.deepEqual(calls.at(-1), ['update_link_index_for_file', { vaultPath: '/v', relativePath: 'n.md' }]);
});

test('a note changed on disk is a conflict; overwriting writes without an expected revision', async () => {
  const { disk, calls, bridge } = noteDisk({ content: 'theirs', revision: 'r9' });
  await assert.rejects(saveNote(bridge, '/v', note('old'), 'mine'), (error) => error instanceof SaveConflict && error.disk.content === 'theirs');
  assert.equal(disk.content, 'theirs', 'nothing written on a conflict');
  await saveNote(bridge, '/v', note('old'), 'mine', { overwrite: true });
  assert.equal(disk.content, 'mine');
  assert.equal('expectedRevision' in calls.findLast(([c]) => c === 'write_file')[1], false);
  // The disk already holding the editor's text is no conflict.
  const same = noteDisk({ content: 'mine', revision: 'r5' });
  assert.deepEqual(await saveNote(same.bridge, '/v', note('old'), 'mine'), { revision: 'r5', warning: null });
  // A note that went meanwhile: a conflict with nothing on disk to load.
  const gone = noteDisk({ content: 'old' });
  gone.disk.gone = true;
  await assert.rejects(saveNote(gone.bridge, '/v', note('old'), 'mine'), (error) => error instanceof SaveConflict && error.disk === null);
  await saveNote(gone.bridge, '/v', note('old'), 'mine', { overwrite: true });
  assert.equal(gone.disk.content, 'mine');
});

test('save failures: a refused write rejects; a missed outside source or index only warns', async () => {
  const refused = noteDisk({ content: 'old', writeFails: '写入失败: IO_ERROR: Permission denied (os error 13)' });
  await assert.rejects(saveNote(refused.bridge, '/v', note('old'), 'new'), (text) => text.startsWith('写入失败: '));
  assert.ok(!refused.calls.some(([c]) => c === 'update_link_index_for_file'));

  const source = noteDisk({ content: 'old', writeFails: '同步源文件失败: No such file or directory (os error 2)' });
  const synced = await saveNote(source.bridge, '/v', note('old'), 'new');
  assert.equal(source.disk.content, 'new');
  assert.equal(synced.revision, source.disk.revision, 'the revision re-read after the write');
  assert.match(synced.warning, /^同步源文件失败: /);

  const index = noteDisk({ content: 'old', indexFails: true });
  const indexed = await saveNote(index.bridge, '/v', note('old'), 'new');
  assert.equal(indexed.revision, 'r2');
  assert.match(indexed.warning, /链接索引/);
});

test('the quick switcher finds notes by part of their name, best first', () => {
  const notes = ['日记/2026-12-15.md', '项目/关于 Quorvel 计划.md', 'quorvel.md', 'inbox.md'].map((relative) => ({ relative }));
  assert.deepEqual(matchNotes(notes, 'quorvel').map((n) => n.relative), ['quorvel.md', '项目/关于 Quorvel 计划.md']);
  assert.deepEqual(matchNotes(notes, '日记 12').map((n) => n.relative), ['日记/2026-12-15.md']);
  assert.equal(matchNotes(notes, '').length, 4);
  assert.equal(matchNotes(notes, 'zzz').length, 0);
});

test('image references resolve against the note and become asset URLs', () => {
  assert.equal(resolveNoteReference('/v/c/n.md', 'assets/a%20b.png'), '/v/c/assets/a b.png');
  assert.equal(resolveNoteReference('/v/c/n.md', '<../图 1.png>'), '/v/图 1.png');
  assert.equal(resolveNoteReference('/v/n.md', 'https://example.com/x.png'), null);
  assert.equal(assetUrl('/v/c/图 1#.png'), 'asset://localhost/v/c/%E5%9B%BE%201%23.png');
});
