import { EditorState } from '@codemirror/state';

// The editor's own texts (the find panel, go to line, screen-reader messages) in the
// program's language.
export const kEditorPhrases = EditorState.phrases.of({
  Find: '查找',
  Replace: '替换',
  next: '下一个',
  previous: '上一个',
  all: '全部',
  'match case': '区分大小写',
  regexp: '正则表达式',
  'by word': '全字匹配',
  replace: '替换',
  'replace all': '全部替换',
  close: '关闭',
  'current match': '当前匹配',
  'on line': '位于行',
  'replaced $ matches': '已替换 $ 处',
  'replaced match on line $': '已替换第 $ 行的匹配',
  'Go to line': '跳到行',
  go: '跳转',
  Completions: '补全',
  'Selection deleted': '已删除选中内容',
  'Control character': '控制字符',
});
