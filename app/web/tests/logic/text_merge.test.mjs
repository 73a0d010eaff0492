import assert from 'node:assert/strict';
import test from 'node:test';

import { applyChange, changedSpan, rebaseOutsideChange } from '../../src/text_merge.ts';

test('an outside change apart from the user edits is folded in; touching ones are not', () => {
  const base = '# 标题\n\n第一段。\n\n第二段。\n\n第三段。\n';
  const cases = [
    // [what the user typed, what the assistant wrote, the merged text or null]
    [base.replace('第一段。', '第一段，改过。'), base.replace('第三段。', '第三段。\n追加。'), '# 标题\n\n第一段，改过。\n\n第二段。\n\n第三段。\n追加。\n'],
    [base.replace('第三段。', '第三段！'), base.replace('# 标题', '# 新标题'), '# 新标题\n\n第一段。\n\n第二段。\n\n第三段！\n'],
    [base.replace('第二段。', '第二段，用户。'), base.replace('第二段。', '第二段，助手。'), null],
    [base + '用户。', base + '助手。', null],
    [base, base.replace('第二段。', ''), base.replace('第二段。', '')],
    [base.replace('第一段。', '第一段😀。'), base, base.replace('第一段。', '第一段😀。')],
    // Two user edits around the assistant's change: asked, not guessed.
    [base.replace('第一段。', '一').replace('第三段。', '三'), base.replace('第二段。', '二'), null],
  ];
  for (const [mine, theirs, merged] of cases) {
    const change = rebaseOutsideChange(base, mine, theirs);
    if (merged === null) assert.equal(change, null, `${mine} / ${theirs}`);
    else assert.equal(applyChange(mine, change), merged, `${mine} / ${theirs}`);
  }
});

test('the changed span never splits a character of two code units', () => {
  const change = changedSpan('a😀b', 'a😁b');
  assert.deepEqual(change, { from: 1, to: 3, insert: '😁' });
});
