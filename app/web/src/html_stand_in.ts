// What @codemirror/lang-markdown is given in place of @codemirror/lang-html (build.mjs
// points that one import here). lang-markdown builds its HTML language as soon as it is
// imported, which brings the HTML, CSS and JavaScript parsers into every start: a quarter
// of the page's script, for notes that seldom hold HTML. Until the editor loads the real
// language, HTML in a note is read as one plain node and no tags are offered.
import { Language, LanguageSupport, defineLanguageFacet } from '@codemirror/language';
import { type Input, NodeSet, NodeType, Parser, type PartialParse, Tree, type TreeFragment } from '@lezer/common';

const documentType = NodeType.define({ id: 0, name: 'Document', top: true });
const nodeSet = new NodeSet([documentType]);

class PlainParser extends Parser {
  createParse(input: Input, _fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    const from = ranges[0]?.from ?? 0;
    const to = ranges[ranges.length - 1]?.to ?? input.length;
    return {
      advance: () => new Tree(nodeSet.types[0]!, [], [], to - from),
      parsedPos: to,
      stopAt: () => {},
      stoppedAt: null,
    };
  }
}

const plainHtml = new Language(defineLanguageFacet(), new PlainParser(), [], 'html');

export function html(): LanguageSupport {
  return new LanguageSupport(plainHtml);
}

export function htmlCompletionSource(): null {
  return null;
}
