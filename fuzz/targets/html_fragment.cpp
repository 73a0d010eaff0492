// The HTML adapter on raw bytes: names come out in lower case, an attribute name at most
// once per element, and the media selection is the selector applied to the elements.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "markdown/html_fragment.h"

namespace {

bool has_ascii_capital(std::string_view text) {
  for (char c : text) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qvl::core;
  std::string_view fragment = qvl::fuzz::as_text(data, size);
  auto elements = parse_html_fragment(fragment);
  auto media = html_media_elements(fragment);
  QVL_FUZZ_CHECK(elements.has_value() == media.has_value());
  if (!elements) {
    QVL_FUZZ_CHECK(std::count(fragment.begin(), fragment.end(), '<') > static_cast<long>(kHtmlMaxTags));
    return 0;
  }
  std::size_t matching = 0;
  for (const HtmlElement& element : *elements) {
    QVL_FUZZ_CHECK(!has_ascii_capital(element.name));
    std::set<std::string> names;
    for (const HtmlAttribute& attribute : element.attributes) {
      QVL_FUZZ_CHECK(!has_ascii_capital(attribute.name));
      QVL_FUZZ_CHECK(names.insert(attribute.name).second);
      const std::string* found = element.attribute(attribute.name);
      QVL_FUZZ_CHECK(found != nullptr);
    }
    if (is_media_element(element)) ++matching;
  }
  QVL_FUZZ_CHECK(media->size() == matching);
  for (const HtmlElement& element : *media) QVL_FUZZ_CHECK(is_media_element(element));
  return 0;
}
