#include "markdown/wiki_links.h"

#include <algorithm>

#include "vault/reference_path.h"
#include "base/unicode_text.h"
#include "base/utf8.h"

namespace qvl::core {
namespace {

// Whether the text begins or ends with Unicode white space, looking at those two
// characters only: most targets need no trimming, and trimming decodes the whole text.
bool has_outer_whitespace(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  auto first = next_scalar(text, at);
  if (!first || is_unicode_whitespace(*first)) return true;
  std::size_t last_start = text.size() - 1;
  while (last_start > 0 && (static_cast<unsigned char>(text[last_start]) & 0xC0) == 0x80) --last_start;
  at = last_start;
  auto last = next_scalar(text, at);
  return !last || at != text.size() || is_unicode_whitespace(*last);
}

}  // namespace

std::vector<std::string> wiki_link_targets(std::string_view text) {
  // The links are the matches of \[\[([^\]\n]+)\]\], found by hand: after "[[" the
  // inner text can only end at the first "]" or line feed, so each place needs one look,
  // and a place that fails tells where the next one can begin, which keeps the scan linear
  // even on "[[[[[[...".
  std::vector<std::string> targets;
  std::size_t at = 0;
  for (;;) {
    std::size_t open = text.find("[[", at);
    if (open == std::string_view::npos) break;
    std::size_t inner = open + 2;
    std::size_t end = inner;
    while (end < text.size() && text[end] != ']' && text[end] != '\n') ++end;
    if (end == text.size()) break;
    if (end > inner && text[end] == ']' && end + 1 < text.size() && text[end + 1] == ']') {
      std::string_view target = text.substr(inner, end - inner);
      target = target.substr(0, target.find_first_of("|#"));
      if (has_outer_whitespace(target)) target = trim_unicode_whitespace(target);
      if (!target.empty()) targets.emplace_back(target);
      at = end + 2;
    } else {
      // Any "[[" before `end` would stop at `end` too and fail the same way.
      at = end;
    }
  }
  return targets;
}

std::string_view file_stem(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return name;
  return name.substr(0, dot);
}

NoteIndex::NoteIndex(std::vector<std::string> sorted_paths) : paths_(std::move(sorted_paths)) {
  by_stem_.reserve(paths_.size());
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    auto [it, fresh] = by_stem_.try_emplace(std::string(file_stem(paths_[i])), i);
    if (!fresh) it->second = kAmbiguous;
  }
}

bool NoteIndex::contains(std::string_view path) const {
  return std::binary_search(paths_.begin(), paths_.end(), path,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

std::optional<std::string_view> NoteIndex::only_note_with_stem(std::string_view stem) const {
  auto it = by_stem_.find(stem);
  if (it == by_stem_.end() || it->second == kAmbiguous) return std::nullopt;
  return paths_[it->second];
}

std::optional<std::string> resolve_link_target(const NoteIndex& notes, std::string_view linking_path,
                                               std::string_view target) {
  std::string_view stem = target;
  while (stem.ends_with(".md")) stem.remove_suffix(3);

  if (stem.find_first_of("/\\") != std::string_view::npos) {
    std::string candidate = std::string(stem) + ".md";
    if (notes.contains(candidate)) return candidate;
    std::size_t slash = linking_path.rfind('/');
    std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : linking_path.substr(0, slash);
    // A refused reference (above the vault, a drive or scheme) simply matches nothing.
    auto relative = resolve_reference_path(folder, candidate);
    if (relative && notes.contains(*relative)) return *relative;
  }

  if (auto only = notes.only_note_with_stem(stem)) return std::string(*only);
  return std::nullopt;
}

bool links_to_note(const NoteIndex& notes, std::string_view linking_path,
                   std::span<const std::string> targets, std::string_view path) {
  const std::string_view stem = file_stem(path);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::any_of(targets.begin(), targets.end(), [&](const std::string& target) {
    auto links_exactly = [&] {
      auto resolved = resolve_link_target(notes, linking_path, target);
      return resolved && *resolved == path;
    };
    // Cheap necessary conditions first, so most targets are passed over without a lookup:
    // by its stem a target names only notes of that stem; by path (with a separator) only
    // a note whose name is the target's last part and ".md", with or without a backslash
    // counting as a separator.
    std::string_view bare = target;
    while (bare.ends_with(".md")) bare.remove_suffix(3);
    if (bare == stem) return links_exactly();
    std::size_t separator = bare.find_last_of("/\\");
    if (separator == std::string_view::npos) return false;
    auto names_it = [&](std::string_view last) {
      return name.size() == last.size() + 3 && name.starts_with(last) && name.ends_with(".md");
    };
    std::size_t slash_only = bare.rfind('/');
    bool by_path = names_it(bare.substr(separator + 1)) ||
                   (slash_only != std::string_view::npos && names_it(bare.substr(slash_only + 1)));
    if (!by_path) return false;
    return links_exactly();
  });
}

}  // namespace qvl::core
