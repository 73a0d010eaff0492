#pragma once

// Raw HTML found in a note, read the way a browser would read it: an HTML5 fragment in the
// body of a page, with element and attribute names in lower case and character references
// in attribute values decoded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvl::core {

struct HtmlAttribute {
  std::string name;   // lower case
  std::string value;  // character references decoded

  bool operator==(const HtmlAttribute&) const = default;
};

struct HtmlElement {
  std::string name;                       // lower case, as written for unknown elements
  std::vector<HtmlAttribute> attributes;  // in written order; of a repeated name only the first

  // The attribute's value, or nullptr when the element has no attribute of that
  // (lower-case) name.
  const std::string* attribute(std::string_view name) const;
};

// A fragment with more "<" than this is refused instead of parsed: the tree builder's work
// grows with the square of the nesting depth, and deep nesting takes one "<" per level.
inline constexpr std::size_t kHtmlMaxTags = 4096;

// Every element of `fragment` in document order (a parent before its children), including
// the contents of <template> elements. None when the fragment is refused (see kHtmlMaxTags);
// anything else parses, as HTML never fails.
std::optional<std::vector<HtmlElement>> parse_html_fragment(std::string_view fragment);

// True when `element` matches the media selector list
// "img,video,audio,source,svg,iframe,object,embed,[data-items]".
bool is_media_element(const HtmlElement& element);

// The elements of `fragment` that match the media selector list, in document order. None
// when the fragment is refused.
std::optional<std::vector<HtmlElement>> html_media_elements(std::string_view fragment);

}  // namespace qvl::core
