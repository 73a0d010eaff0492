/*
 * Reads an HTML fragment with gumbo in a body context and flattens the tree into HtmlElement
 * values. Names and attributes are lower-cased, and of two attributes that meet under one name the
 * first is kept. parse_html_fragment walks the tree with an explicit stack, and
 * html_media_elements keeps the elements that is_media_element accepts, in the same order. The
 * parse output is freed by OutputDeleter, using the options it was parsed with.
 */
#include "markdown/html_fragment.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <memory>

#include "base/ascii_case.h"

namespace qvl::core {

namespace {

std::string element_name(const GumboElement& element) {
  // Known tags use gumbo's normalized name. For unknown ones, the written tag text is narrowed to
  // its name and lower-cased in ASCII only; a null name gives an empty string.
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece written = element.original_tag;
  gumbo_tag_from_original_text(&written);
  return ascii_lower(std::string_view(written.data ? written.data : "", written.length));
}

HtmlElement to_element(const GumboElement& element) {
  HtmlElement out{element_name(element), {}};
  out.attributes.reserve(element.attributes.length);
  for (unsigned i = 0; i < element.attributes.length; ++i) {
    const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
    std::string name = ascii_lower(attribute->name);
    // The tokenizer already drops repeated names; foreign-content name adjustment
    // (viewBox and the like) could make two spellings meet after lower-casing.
    if (out.attribute(name)) continue;
    out.attributes.push_back({std::move(name), attribute->value});
  }
  return out;
}

// Holds a pointer to the local options in parse_html_fragment, which are declared before the
// unique_ptr and so outlive it.
struct OutputDeleter {
  const GumboOptions* options;
  void operator()(GumboOutput* output) const { gumbo_destroy_output(options, output); }
};

}  // namespace

const std::string* HtmlElement::attribute(std::string_view wanted) const {
  for (const auto& a : attributes) {
    if (a.name == wanted) return &a.value;
  }
  return nullptr;
}

std::optional<std::vector<HtmlElement>> parse_html_fragment(std::string_view fragment) {
  // Counts every '<', tag or not. A fragment with 4097 of them is refused before any parsing.
  if (static_cast<std::size_t>(std::count(fragment.begin(), fragment.end(), '<')) > kHtmlMaxTags) {
    return std::nullopt;
  }
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  options.max_errors = 0;  // parse errors are of no use here, and each one is a copy
  std::unique_ptr<GumboOutput, OutputDeleter> output(
      gumbo_parse_with_options(&options, fragment.data(), fragment.size()),
      OutputDeleter{&options});

  std::vector<HtmlElement> elements;
  // Depth-first in document order without recursion: the tree can be thousands deep.
  std::vector<const GumboNode*> pending;
  auto push_children = [&](const GumboNode* node) {
    const GumboVector& children = node->v.element.children;
    // Children are pushed last to first, so the first child is popped next, giving document order
    // with each parent before its children.
    for (unsigned i = children.length; i-- > 0;) {
      pending.push_back(static_cast<const GumboNode*>(children.data[i]));
    }
  };
  push_children(output->root);  // the root is the context's stand-in, not part of the text
  while (!pending.empty()) {
    const GumboNode* node = pending.back();
    pending.pop_back();
    // Text, comment and whitespace nodes are skipped. Template nodes have their own type but
    // element data, so their contents are walked too.
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    elements.push_back(to_element(node->v.element));
    push_children(node);
  }
  return elements;
}

bool is_media_element(const HtmlElement& element) {
  static constexpr std::array<std::string_view, 8> kNames = {"img", "video",  "audio",  "source",
                                                             "svg", "iframe", "object", "embed"};
  // Any element carrying data-items counts, whatever its name.
  return std::find(kNames.begin(), kNames.end(), element.name) != kNames.end() ||
         element.attribute("data-items") != nullptr;
}

std::optional<std::vector<HtmlElement>> html_media_elements(std::string_view fragment) {
  auto elements = parse_html_fragment(fragment);
  if (!elements) return std::nullopt;
  // erase_if keeps the survivors in document order.
  std::erase_if(*elements, [](const HtmlElement& e) { return !is_media_element(e); });
  return elements;
}

}  // namespace qvl::core
