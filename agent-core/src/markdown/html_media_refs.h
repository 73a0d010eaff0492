#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvl::core {

// Marks raw HTML that the image policy and export cannot accept; followed by the sha256_hex
// of that piece's text.
inline constexpr std::string_view kUnsupportedHtmlPrefix = "unsupported-html:";

// The media references of a note body, in document order, duplicates kept:
// - every Markdown image's destination as the parser resolved it (escapes and entities
//   decoded, reference forms looked up), nested images included;
// - for each raw HTML piece (a whole HTML block, so that a tag whose attributes span lines
//   is still seen, or one inline tag), its elements matching
//   "img,video,audio,source,svg,iframe,object,embed,[data-items]" in document order:
//   - an "iframe", "object", "embed" or "svg" element, or one with a "srcset" attribute:
//     the marker kUnsupportedHtmlPrefix + sha256_hex(piece text);
//   - else one with "data-items": the json_src_strings of its value, or the marker when
//     the value is not JSON for the strict reader (nesting deeper than its limit counts as
//     not JSON);
//   - else one with "src": its value, character references decoded;
// - a piece the HTML parser refuses (too many tags) gives the marker as a whole.
// Code blocks and code spans hold no references. The piece text is what an HTML parser
// reads (see MarkdownHtml::text): inside a block quote its later lines' "> " markers are
// left out, so the marker does not depend on the container.
//
// Never fails. A text too large for the Markdown parser gives the single marker of the
// whole text, so that a caller's policy refuses it rather than seeing no references.
std::vector<std::string> html_media_refs(std::string_view text);

}  // namespace qvl::core
