import { EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';

// Puts the cursor at the start of a line (from 0) of the open note and shows it near the
// top, as a heading jump is expected to.
export function jumpToLine(view: EditorView, line: number): void {
  const number = Math.min(Math.max(line + 1, 1), view.state.doc.lines);
  const at = view.state.doc.line(number).from;
  view.dispatch({ selection: EditorSelection.cursor(at), effects: EditorView.scrollIntoView(at, { y: 'start', yMargin: 40 }) });
  view.focus();
}

// Selects a range of the open note and shows it in the middle.
export function selectRange(view: EditorView, from: number, to: number): void {
  const length = view.state.doc.length;
  const a = Math.min(from, length);
  const b = Math.min(to, length);
  view.dispatch({ selection: EditorSelection.range(a, b), effects: EditorView.scrollIntoView(a, { y: 'center' }) });
  view.focus();
}
