import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  adjustForEmbedding,
  extractHtml,
  extractJsonObject,
  htmlDiagramType,
  missingQualityMarks,
} from '../../src/diagram_answers.ts';
import { asOwnBlock } from '../../src/block_insert.ts';
import { gatherSource, kNothingSelected } from '../../src/diagram_generation.ts';
import { diagramFolderName, parseIndex, withRecord } from '../../src/diagram_index.ts';
import { parseDiagramPrefs } from '../../src/diagram_prefs.ts';
import { noteSummary, requestText, structureInstruction } from '../../src/diagram_prompts.ts';
import { rulesSpec } from '../../src/diagram_rules.ts';
import {
  applyReplacements,
  applyTerms,
  cardBody,
  checkSpec,
  completeAiSpec,
  cutText,
  finishSpec,
  mapIcon,
  sampleSpec,
  specHash,
  specJsonText,
} from '../../src/diagram_spec.ts';

test('the cut rule', () => {
  for (const [text, limit, cut] of [
    ['  短句  ', 20, '短句'],
    ['', 5, ''],
    ['   ', 5, ''],
    ['一二三四五六七八九十一二三四五六七八九十一二三四五', 20, '一二三四五六七八九十一二三四五六七八九…'],
    ['abcdef', 6, 'abcdef'],
    ['abcdefg', 6, 'abcde…'],
    ['abc', 1, 'a…'],
    // A pair of surrogates is never halved.
    ['ab😀cd', 4, 'ab…'],
  ]) {
    assert.equal(cutText(text, limit), cut, `${text} / ${limit}`);
  }
});

test('the card-body rule', () => {
  for (const [text, body] of [
    ['- 第一行\n* 第二行\n+ 第三行', '第一行\n第二行'],
    ['\n\n  - 只有一行  \n\n', '只有一行'],
    ['', '—'],
    ['-  \n   ', '—'],
    ['Locate memory dirs\nand project runbooks', 'Locate mem…\nand projec…'],
    ['-不是列表标记', '-不是列表标记'],
  ]) {
    assert.equal(cardBody(text), body, JSON.stringify(text));
  }
});

test('the term table and the replacement list', () => {
  for (const [text, label] of [
    ['The internals of', '一图看懂'],
    ['  Source / Input ', '从哪开始'],
    ['safe, traced\nusable', '内容完整\n可分享'],
    ['Loop until hash unchanged, redaction checked, manifest updated', '改到满意为止'],
    ['Scan', '浏览'],
    ['Scanner', 'Scanner'],
  ]) {
    assert.equal(applyTerms(text), label, text);
  }
  for (const [text, replaced] of [
    ['API 可用', 'AI 已开启'],
    ['api可', 'AI 已开启'],
    ['字段合规', '内容完整'],
    ['字段超长的部分，其余', '文案精简，其余'],
    ['JSON  spec 已写好', '已写好'],
    ['生成 Spec 与 sidecar 的 manifest', '生成 与 的'],
    ['三阶段流水线   全链路闭环', '三步走 一气呵成'],
    ['架构动图生成', '动图已就绪'],
  ]) {
    assert.equal(applyReplacements(text), replaced, text);
  }
});

test('icons the AI names are mapped onto the seven', () => {
  for (const [word, icon] of [['Database', 'db'], ['目录', 'folder'], ['wiki', 'hash'], ['DB', 'db'], ['rocket', 'scan'], [7, 'scan']]) {
    assert.equal(mapIcon(word, 'scan'), icon, String(word));
  }
});

test('finishing puts every slot within its limit and fills what is empty', () => {
  const spec = sampleSpec();
  spec.canvas = { width: 10, height: 10, fps: 12, frames: 0 };
  spec.signature = '  ';
  spec.title.highlight = 'x'.repeat(25);
  spec.input_title = '';
  spec.inputs = [...spec.inputs, { label: 'fifth', icon: 'file', color: '#000' }];
  spec.core.cards = [...spec.core.cards, { title: 'four', body: '', icon: 'file' }];
  spec.decision.body = '';
  spec.center_panel.cards.push({ title: 'five', body: 'b', icon: 'db' });
  const finished = finishSpec(spec);
  assert.deepEqual(finished.canvas, { width: 1210, height: 1180, fps: 12, frames: 41 });
  assert.equal(finished.signature, '@Markdown笔记');
  assert.equal(finished.title.prefix, '一图看懂');
  assert.equal(finished.title.highlight, `${'x'.repeat(19)}…`);
  assert.equal(finished.input_title, '从哪开始');
  assert.equal(finished.inputs.length, 4);
  assert.deepEqual(finished.core.cards.map((c) => c.title), ['浏览', '导入', '整理']);
  assert.equal(finished.core.title, '三步完成');
  assert.equal(finished.decision.title, '可以分享了吗？');
  assert.equal(finished.decision.body, '内容完整\n可分享');
  assert.equal(finished.output.label, '成品笔记');
  assert.equal(finished.left_panel.badge, '随时可看');
  assert.equal(finished.center_panel.cards.length, 4);
  assert.equal(finished.center_panel.subtitle, '用得顺手的功能');
  assert.equal(finished.center_panel.footer, '一气呵成');
  assert.deepEqual([finished.right_panel.title, finished.right_panel.incoming_label, finished.right_panel.return_label], ['最终收获', '汇总', '下次还能用']);
  assert.deepEqual(finishSpec(finished), finished, 'finishing twice changes nothing');
  assert.ok(specJsonText(finished).endsWith('}\n'));
  assert.ok(specJsonText(finished).startsWith('{\n  "canvas": {\n    "width": 1210'));
});

test('checking names what keeps a specification from being drawn', () => {
  const valid = finishSpec(sampleSpec());
  assert.deepEqual(checkSpec(valid), []);
  const broken = structuredClone(valid);
  broken.title.highlight = ' ';
  broken.inputs = [];
  broken.core.cards = [{ title: '', body: '—', icon: 'rocket' }, { title: 'b', body: '—', icon: 'db' }];
  assert.deepEqual(checkSpec(broken), ['缺少主标题', '核心阶段必须为 3 张卡片', '至少 1 个输入源', '非法图标: rocket', '核心卡片标题不能为空']);
  const badInput = structuredClone(valid);
  badInput.inputs[0].icon = 'Database';
  assert.deepEqual(checkSpec(badInput), ['非法图标: Database']);
});

test('JSON is read from fenced and unfenced answers', () => {
  for (const [answer, expected] of [
    ['{"a": 1}', { a: 1 }],
    ['```json\n{"a": 2}\n```', { a: 2 }],
    ['```JSON\n{"a": 3}```', { a: 3 }],
    ['好的，结构如下：\n```\n{"a": 4}\n```\n希望有用', { a: 4 }],
    ['结构是 {"a": {"b": 5}} 就这样', { a: { b: 5 } }],
    ['没有 JSON', null],
    ['[1, 2]', null],
    ['{ broken', null],
  ]) {
    assert.deepEqual(extractJsonObject(answer), expected, answer);
  }
});

test('an AI answer is completed into a valid specification', () => {
  const answer = extractJsonObject(
    '下面是结构：{"diagram_type": "Flow chart", "title": {"highlight": ""}, "inputs": [{"label": "", "icon": "Database"}, {"label": "笔记", "icon": "rocket"}],' +
      ' "core": {"cards": [{"title": "写", "body": "- 写下来", "icon": "edit"}, {"title": "连", "icon": "link"}]}} 以上',
  );
  const spec = finishSpec(completeAiSpec(answer, '我的笔记', '@我'));
  assert.deepEqual(checkSpec(spec), []);
  assert.equal(spec.diagram_type, 'flowchart');
  assert.equal(spec.signature, '@我');
  assert.equal(spec.title.highlight, '我的笔记');
  assert.equal(spec.title.prefix, '一图看懂');
  assert.deepEqual(spec.inputs, [
    { label: '入口 1', icon: 'db', color: '#7ee3d6' },
    { label: '笔记', icon: 'file', color: '#ff7ab6' },
  ]);
  assert.deepEqual(spec.core.cards, [
    { title: '写', body: '写下来', icon: 'file' },
    { title: '连', body: '串起相关笔记', icon: 'hash' },
    { title: '交成果', body: '导出或分享', icon: 'package' },
  ]);
  const none = finishSpec(completeAiSpec({ diagram_type: 'pyramid' }, 't', '@s'));
  assert.equal(none.inputs.length, 3, 'no inputs: the sample first three');
  assert.equal(none.diagram_type, 'pyramid');
  assert.equal(finishSpec(completeAiSpec({ diagram_type: 'mind map' }, 't', '@s')).diagram_type, 'architecture');
});

const kFixtureNote = `# 读书笔记工作流

把零散的阅读收获整理成可分享的笔记。

- 纸质书摘
- [Kindle 标注](https://example.com)
- **播客**要点
- 文章剪藏
- 第五项不算

## 收集素材
- 每天记录
- 标出金句
- 第三条不要

## 整理归档
- 按主题分类

### 提炼观点

## 可以分享了吗
- 观点清楚
- 引用有出处

## 输出成品笔记
- 发到博客
`;

test('the rules make a specification from a note', () => {
  const spec = rulesSpec(kFixtureNote, '读书', '@读者');
  assert.deepEqual(checkSpec(spec), []);
  assert.equal(spec.signature, '@读者');
  assert.deepEqual(spec.title, { prefix: '一图看懂', highlight: '读书笔记工作流', subtitle: '收集素材' });
  assert.deepEqual(spec.inputs.map((i) => [i.label, i.icon, i.color]), [
    ['纸质书摘', 'folder', '#7ee3d6'],
    ['Kindle 标注', 'file', '#ff7ab6'],
    ['播客要点', 'scan', '#f4b64e'],
    ['文章剪藏', 'shield', '#bd54d3'],
  ]);
  assert.equal(spec.core.title, '收集素材');
  assert.deepEqual(spec.core.cards, [
    { title: '收集素材', body: '每天记录\n标出金句', icon: 'scan' },
    { title: '整理归档', body: '按主题分类', icon: 'shield' },
    { title: '提炼观点', body: '—', icon: 'db' },
  ]);
  assert.deepEqual(spec.left_panel.cards.map((c) => c.title), ['收集素材', '整理归档', '提炼观点']);
  assert.deepEqual(spec.center_panel.cards.map((c) => [c.title, c.icon]), [['可以分享了吗', 'shield'], ['输出成品笔记', 'db']]);
  assert.deepEqual(spec.decision, { title: '可以分享了吗', body: '观点清楚\n引用有出处' });
  assert.equal(spec.output.label, '输出成品笔记');
  assert.deepEqual([spec.loop_label, spec.retry_label], ['改到满意为止', '再完善一下']);
  assert.deepEqual([spec.left_panel.title, spec.center_panel.title, spec.right_panel.title], ['知识从哪来', '关键能力', '最终收获']);
});

test('a note without sections keeps the sample slots in the reader\'s words', () => {
  const spec = rulesSpec('没有标题的一段话。\n\n- 只有一项', '随手记', '@Markdown笔记');
  assert.deepEqual(checkSpec(spec), []);
  assert.equal(spec.title.highlight, '随手记');
  assert.equal(spec.title.subtitle, '没有标题的一段话。');
  assert.deepEqual(spec.inputs.map((i) => i.label), ['Codex', 'Claude', 'Project', 'Notes']);
  assert.deepEqual(spec.core.cards.map((c) => c.title), ['浏览', '导入', '整理']);
  assert.equal(spec.center_panel.cards[0].title, '来源');
  assert.equal(spec.decision.title, '可以分享了吗？');
  assert.equal(spec.output.label, '成品笔记');
  assert.equal(rulesSpec('', '', '@s').title.highlight, '当前笔记');
  assert.equal(rulesSpec('', '', '@s').title.subtitle, '由笔记内容自动生成的架构流程');
});

test('the request text and the structure instruction', () => {
  const source = { mode: 'wiki-center', text: '  正文  ', title: '中心', related: [{ title: '甲', summary: '甲的摘要', relative: '甲.md' }], centerTitle: '中心' };
  assert.equal(requestText(source), '笔记标题：中心\n请用 diagram-design 选型规则：先判断最合适的图类型，再按用户价值填槽。\n双链中心：中心\n\n正文');
  assert.ok(requestText({ ...source, mode: 'full-note', title: ' ' }).startsWith('笔记标题：未命名\n'));
  const instruction = structureInstruction(source);
  assert.match(instruction, /diagram-design v1\.0/);
  assert.match(instruction, /模式：双链关系。优先 architecture \/ tree \/ nested；体现中心笔记与关联，勿画 ETL。/);
  assert.match(instruction, /关联笔记\n中心：中心\n1\. 甲：甲的摘要/);
  const types = [...instruction.matchAll(/^### type-(\S+)$/gm)].map((m) => m[1]);
  assert.equal(types.length, 14);
  assert.deepEqual(types, [...types].sort());
});

test('the HTML of an answer, its embedding and its quality marks', () => {
  for (const [answer, html] of [
    ['```html\n<!DOCTYPE html><html><body>a</body></html>\n```', '<!DOCTYPE html><html><body>a</body></html>'],
    ['说明文字 <HTML><body>b</body></HTML> 结尾', '<HTML><body>b</body></HTML>'],
    ['<!doctype html><html>1</html><html>2</html>尾', '<!doctype html><html>1</html><html>2</html>'],
    ['没有页面', null],
  ]) {
    assert.equal(extractHtml(answer), html, answer);
  }
  const withHead = adjustForEmbedding('<html><head><title>t</title></head><body></body></html>');
  assert.match(withHead, /<style id="qvl-diagram-embed-fix">[^<]*<\/style><\/head>/);
  assert.equal(adjustForEmbedding(withHead), withHead);
  assert.match(adjustForEmbedding('<html><body></body></html>'), /<\/style><body>/);
  const full = '<div class="header"><span class="eyebrow">Flow</span></div><div class="diagram-container"><svg><pattern id="dots-1"></pattern><g class="legend"></g></svg></div>' +
    '<div class="cards"></div><footer></footer><style>body{font-family:"Instrument Serif"}</style>';
  assert.deepEqual(missingQualityMarks(full), []);
  assert.deepEqual(missingQualityMarks('<html></html>').length, 8);
  assert.equal(htmlDiagramType(full, 'tree'), 'flowchart');
  assert.equal(htmlDiagramType('<body data-diagram-type="venn">', 'tree'), 'venn');
  assert.equal(htmlDiagramType('<body data-diagram-type="nope">', 'tree'), 'tree');
});

test('preferences: defaults, accepted values, clamps', () => {
  const defaults = { signature: '@Markdown笔记', renderEngine: 'diagram-design', useAiSpec: true, allowRulesFallback: false, animateGif: true, wikiLinkDepth: 1, maxMultiNotes: 8 };
  assert.deepEqual(parseDiagramPrefs(null), defaults);
  assert.deepEqual(parseDiagramPrefs('{bad'), defaults);
  assert.deepEqual(parseDiagramPrefs('[]'), defaults);
  assert.deepEqual(
    parseDiagramPrefs('{"signature":"  @我 ","renderEngine":"vorrin","useAiSpec":false,"allowRulesFallback":true,"animateGif":"no","wikiLinkDepth":9,"maxMultiNotes":1}'),
    { ...defaults, signature: '@我', renderEngine: 'vorrin', useAiSpec: false, allowRulesFallback: true, wikiLinkDepth: 2, maxMultiNotes: 2 },
  );
  assert.equal(parseDiagramPrefs('{"signature":"   ","renderEngine":"other"}').renderEngine, 'diagram-design');
});

test('the diagram folder name, the index and the hash', () => {
  for (const [relative, name] of [
    ['读书/第一篇.md', '读书-第一篇'],
    ['a b\\c (1).markdown', 'a-b-c-1-'],
    ['x//y.MD', 'x-y'],
    ['!!!.md', '-'],
    ['...md', 'note'],
    [`${'长'.repeat(70)}.md`, '长'.repeat(64)],
  ]) {
    assert.equal(diagramFolderName(relative), name, relative);
  }
  const rec = (id) => ({ id, createdAt: Number(id), noteRelative: 'a.md', renderEngine: 'vorrin' });
  let list = [];
  for (let i = 0; i < 55; i += 1) list = withRecord(list, rec(String(i)));
  assert.equal(list.length, 50);
  assert.equal(list[0].id, '54');
  const replaced = withRecord(list, { ...rec('50'), specHash: 'x' });
  assert.equal(replaced.length, 50);
  assert.equal(replaced[4].specHash, 'x');
  assert.deepEqual(parseIndex(null), []);
  assert.equal(parseIndex('not json'), null, 'an unreadable index is not taken for an empty one');
  assert.equal(parseIndex('{}'), null);
  assert.deepEqual(parseIndex('[{"id": "1"}, 3, {"no": 1}]'), [{ id: '1' }]);
  assert.equal(specHash(''), '0');
  assert.equal(specHash('a'), (97).toString(36));
  // 31 × h wraps in 32 bits; the answer is its absolute value.
  let h = 0;
  for (const c of 'architecture diagram specification') h = (h * 31 + c.charCodeAt(0)) | 0;
  assert.equal(specHash('architecture diagram specification'), Math.abs(h).toString(36));
});

test('a note summary', () => {
  for (const [text, summary] of [
    ['# 标题\n\n- 第一条要点\n第二行', '第一条要点'],
    ['## 只有标题', ''],
    ['  一二三四五六七八九十一二三四五六七八九十一二三  ', '一二三四五六七八九十一二三四五六七八九十一…'],
  ]) {
    assert.equal(noteSummary(text), summary, text);
  }
});

test('a diagram image goes in as a block of its own wherever the cursor is', () => {
  const image = '![周报 架构图](d.png)';
  for (const [before, after, inserted] of [
    ['', '# 周报', `${image}\n\n`],
    ['', '', image],
    ['正文', '', `\n\n${image}`],
    ['正', '文', `\n\n${image}\n\n`],
  ]) {
    assert.equal(asOwnBlock(before, after, image), inserted, `${before}|${after}`);
  }
});

test('"选区" with nothing selected is refused, not answered with the whole note', async () => {
  const note = { path: '/v/周报.md', relative: '周报.md' };
  const refused = await gatherSource(null, '/v', { mode: 'selection', note, noteText: '# 周报\n\n全文', selection: ' \n', chosen: [] }).catch((error) => error);
  assert.equal(refused, kNothingSelected);
  const source = await gatherSource(null, '/v', { mode: 'selection', note, noteText: '# 周报\n\n全文', selection: '选中的部分', chosen: [] });
  assert.equal(source.text, '选中的部分');
});
