/*
 * Collects a note's media references. Markdown image destinations are taken as parsed. Each raw
 * HTML piece is read as a fragment, and its unsupported elements, refused fragments or unreadable
 * data-items become a marker hashed from the whole piece.
 */
#include "markdown/html_media_refs.h"

#include <variant>

#include "markdown/html_fragment.h"
#include "base/json_reader.h"
#include "base/json_src_strings.h"
#include "markdown/markdown_document.h"
#include "base/sha256.h"

namespace qvl::core {
namespace {

// The marker depends only on the piece, so several unsupported elements of one piece push the same
// marker several times.
std::string unsupported_marker(std::string_view piece) {
  return std::string(kUnsupportedHtmlPrefix) + sha256_hex(piece);
}

bool is_unsupported_element(const HtmlElement& element) {
  return element.attribute("srcset") != nullptr || element.name == "iframe" ||
         element.name == "object" || element.name == "embed" || element.name == "svg";
}

void add_piece_refs(std::string_view piece, std::vector<std::string>& refs) {
  auto elements = html_media_elements(piece);
  if (!elements) {
    refs.push_back(unsupported_marker(piece));
    return;
  }
  for (const HtmlElement& element : *elements) {
    if (is_unsupported_element(element)) {
      refs.push_back(unsupported_marker(piece));
    } else if (const std::string* items = element.attribute("data-items")) {
      auto value = read_json(*items);
      if (!value) {
        refs.push_back(unsupported_marker(piece));
        continue;
      }
      for (std::string& src : json_src_strings(*value)) refs.push_back(std::move(src));
    } else if (const std::string* src = element.attribute("src")) {
      refs.push_back(*src);
    }
  }
}

}  // namespace

std::vector<std::string> html_media_refs(std::string_view text) {
  auto document = parse_markdown(text);
  // A text the Markdown parser rejects yields just the one marker for the whole text.
  if (!document) return {unsupported_marker(text)};
  std::vector<std::string> refs;
  for (const MarkdownMedia& media : document->media) {
    if (const auto* image = std::get_if<MarkdownImage>(&media)) {
      refs.push_back(image->destination);
    } else {
      add_piece_refs(std::get<MarkdownHtml>(media).text, refs);
    }
  }
  return refs;
}

}  // namespace qvl::core
