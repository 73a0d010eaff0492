// The link rewriter on a note body, as a plan that moves notes runs it on every note:
// the line pass and the moved-note pass, and the reference helpers they are made of.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "images/body_image_policy.h"
#include "fuzz_support.h"
#include "plans/link_rewrite.h"
#include "plans/moved_note_rewrite.h"
#include "vault/reference_path.h"
#include "plans/reference_rewrite.h"
#include "base/utf8.h"

namespace {

using namespace qvl::core;

const PlanNotes& plan_notes() {
  static const PlanNotes notes(
      {"a.md", "archive/old.md", "daily/a.md", "daily/b.md", "notes/c.md", "x/y/b.md", "日记/今天.md"},
      PathMap{{"daily/a.md", "archive/2024/a.md"}, {"x/y/b.md", "b.md"}, {"notes/c.md", "notes/c 2.md"}});
  return notes;
}

// The helpers on the first line of the body, taken as one reference.
void check_reference(std::string_view reference) {
  if (is_valid_utf8(reference)) {
    auto back = percent_decode_reference(encode_reference_path(reference));
    QVL_FUZZ_CHECK(back.has_value() && *back == reference);
  }
  (void)percent_decode_reference(reference);
  for (auto [from, to] : {std::pair{"daily/a.md", "archive/2024/a.md"}, std::pair{"x/y/b.md", "b.md"},
                          std::pair{"a.md", "a.md"}}) {
    (void)rebase_reference(from, to, reference);
  }
  // The relative path from a folder to a vault path leads back to it.
  auto target = resolve_reference_path("", reference);
  if (target && !target->empty()) {
    for (std::string_view folder : {"", "daily", "daily/2024", "x/y"}) {
      std::string relative = relative_reference(folder, *target);
      auto reached = resolve_reference_path(folder, relative);
      QVL_FUZZ_CHECK(reached.has_value() && *reached == *target);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = qvl::fuzz::as_text(data, size);
  std::string_view rest = text;
  check_reference(qvl::fuzz::take_line(rest));

  for (auto [from, to] : {std::pair{"daily/a.md", "archive/2024/a.md"}, std::pair{"daily/b.md", "daily/b.md"},
                          std::pair{"x/y/b.md", "b.md"}}) {
    std::vector<std::string> warnings;
    (void)rewrite_links(text, from, to, plan_notes(), warnings);
    std::vector<std::string> moved_warnings;
    (void)rebase_moved_note(text, from, to, moved_warnings);
  }
  return 0;
}
