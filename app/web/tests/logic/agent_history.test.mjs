import assert from 'node:assert/strict';
import { test } from 'node:test';

import { operationName, operationTime, readOperations, restoreFailure, restoreQuestion, statusName } from '../../src/agent_history.ts';

test('an operation time reads as local date and time, padded; a missing one says so', () => {
  const cases = [
    [new Date(2026, 11, 16, 9, 30, 5).getTime(), '2026-12-16 09:30:05'],
    [new Date(2027, 0, 1, 0, 0, 0, 999).getTime(), '2027-01-01 00:00:00'],
    [new Date(2026, 9, 31, 23, 59, 59).getTime(), '2026-10-31 23:59:59'],
    [null, '时间未知'],
    [Number.NaN, '时间未知'],
    [1e20, '时间未知'],
  ];
  for (const [time, shown] of cases) assert.equal(operationTime(time), shown, String(time));
});

test('the listing keeps each record time and leaves a record without one unknown', () => {
  const items = readOperations({
    operations: [
      { id: 'b', operation: 'batch', status: 'committed', paths: ['a.md'], directories: [], time: 1797400000000 },
      { id: 'a', operation: 'create_note', status: 'committed', paths: ['a.md'], directories: [], time: '昨天' },
    ],
  });
  assert.deepEqual(items.map((item) => [item.id, item.time]), [['b', 1797400000000], ['a', null]]);
});

test('each operation has a Chinese name; an unknown one is not shown raw', () => {
  const cases = [
    ['batch', '批量修改'],
    ['save_current_note', '保存编辑器中的笔记'],
    ['insert_image', '插入图片'],
    ['create_folder', '新建分类'],
    ['restore', '恢复'],
    ['some_new_tool', '其他操作'],
  ];
  for (const [operation, name] of cases) assert.equal(operationName(operation), name, operation);
});

test('a record lists the notes it changed, not the vault\'s hidden files', () => {
  const [item] = readOperations({
    operations: [{ id: 'm', operation: 'batch', status: 'committed', paths: ['a.md', '.quorvel-order.json', '归档/a.md', '.quorvel/x.json'], directories: [], time: 1 }],
  });
  assert.deepEqual(item.paths, ['a.md', '归档/a.md']);
});

test('a plan left unapplied stays listed as waiting, however old, while the program holds it', () => {
  const hour = 60 * 60 * 1000;
  const listed = readOperations({
    operations: [
      { id: 'old-plan', status: 'planned', time: Date.now() - 1000 * hour },
      { id: 'plan-without-time', status: 'planned' },
      { id: 'old-commit', status: 'committed', time: 1 },
    ].map((record) => ({ operation: 'batch', paths: [], directories: [], ...record })),
  });
  assert.deepEqual(listed.map((item) => [item.id, statusName(item.status)]), [['old-plan', '待确认'], ['plan-without-time', '待确认'], ['old-commit', '已完成']]);
});

test('restoring an editor save says that the person\'s own typing goes too', () => {
  const item = (operation) => ({ id: 'x', operation, status: 'committed', paths: ['周报.md'], directories: [], time: 1 });
  assert.match(restoreQuestion(item('save_current_note')), /周报\.md[^]*你自己在编辑器中输入/);
  assert.match(restoreQuestion(item('move_note')), /^撤销这次“移动笔记”，把 周报\.md 恢复到操作之前？/);
});

test('a restore refused for unsaved changes tells the person what to do; other refusals stay as they are', () => {
  assert.equal(
    restoreFailure('UNSAVED_CHANGES: 编辑器中有未保存的修改，请先调用 save_current_note 保存后重新读取'),
    '编辑器中有未保存的修改，请先保存笔记（Ctrl+S）再恢复',
  );
  assert.equal(restoreFailure('VERSION_CONFLICT: 笔记已被修改'), 'VERSION_CONFLICT: 笔记已被修改');
});
