import assert from 'node:assert/strict';
import { test } from 'node:test';

import { operationTime, readOperations } from '../../src/agent_history.ts';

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
