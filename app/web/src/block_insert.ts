// Text inserted as a block of its own (an image of a diagram): blank lines part it from
// the text around the cursor, so a heading it lands before stays a heading and a
// paragraph it lands in is split rather than joined.
export function asOwnBlock(lineBefore: string, lineAfter: string, block: string): string {
  return `${lineBefore === '' ? '' : '\n\n'}${block}${lineAfter === '' ? '' : '\n\n'}`;
}
