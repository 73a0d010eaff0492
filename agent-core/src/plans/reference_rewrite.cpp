/*
 * Keeps relative media references pointing at the same file when a note moves. rebase_reference
 * percent-decodes a reference, resolves it from the old note's folder, and builds the path from
 * the new folder with relative_reference. It then re-encodes that path with encode_reference_path.
 * split serves the path arithmetic, and mark_unpaired serves the encoding.
 */
#include "plans/reference_rewrite.h"

#include <vector>

#include "images/body_image_policy.h"
#include "vault/reference_path.h"

namespace qvl::core {
namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    // Each separator closes a piece, so "a//b" yields "a", "", "b", and an empty text yields one
    // empty piece.
    std::size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Marks each bracket of one kind that has no partner, matching them as nesting pairs.
void mark_unpaired(std::string_view text, char open, char close, std::vector<bool>& unpaired) {
  std::vector<std::size_t> opened;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == open) {
      opened.push_back(i);
    } else if (text[i] == close) {
      if (opened.empty()) {
        unpaired[i] = true;
      } else {
        opened.pop_back();
      }
    }
  }
  // Opens left on the stack never met a close: in "x((y)" the "(" at index 1 is marked, and the
  // one at index 2 pairs with ")".
  for (std::size_t i : opened) unpaired[i] = true;
}

}  // namespace

std::string relative_reference(std::string_view folder, std::string_view target) {
  std::vector<std::string_view> from;
  for (std::string_view part : split(folder, "/\\")) {
    if (!part.empty() && part != "." && part != "..") from.push_back(part);
  }
  std::vector<std::string_view> to;
  // Without this guard, split would give one empty piece for the top level, and that would be
  // added as an empty trailing segment.
  if (!target.empty()) to = split(target, "/");

  // `common` counts the leading segments equal on both sides: from "a/b" to "a/c/x.png" it is 1,
  // so one ".." is added, then "c" and "x.png".
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;

  std::string out;
  auto add = [&](std::string_view segment) {
    if (!out.empty()) out += '/';
    out += segment;
  };
  for (std::size_t i = common; i < from.size(); ++i) add("..");
  for (std::size_t i = common; i < to.size(); ++i) add(to[i]);
  if (out.empty()) out = ".";
  return out;
}

std::string encode_reference_path(std::string_view path) {
  std::vector<bool> unpaired(path.size(), false);
  // The two bracket kinds are matched independently, so in "(]" both characters are unpaired and
  // encoded.
  mark_unpaired(path, '(', ')', unpaired);
  mark_unpaired(path, '[', ']', unpaired);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto byte = static_cast<unsigned char>(path[i]);
    // Controls, DEL and unpaired brackets are encoded first. The switch then adds the characters
    // that would start an escape, a query or a fragment, or end or delimit a link.
    bool encode = byte < 0x20 || byte == 0x7F || unpaired[i];
    switch (byte) {
      case '%': case '#': case '?': case ' ': case '<': case '>':
        encode = true;
        break;
      default:
        break;
    }
    if (encode) {
      out += '%';
      // Two uppercase hex digits, high nibble first: a space (0x20) becomes "%20".
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += path[i];
    }
  }
  return out;
}

std::string rebase_reference(std::string_view old_path, std::string_view new_path,
                             std::string_view reference) {
  std::string unchanged(reference);
  // An empty destination names nothing; resolving it would make it name the old folder.
  if (reference.empty() || reference.find(':') != std::string_view::npos ||
      reference.starts_with('/') || reference.starts_with('#')) {
    return unchanged;
  }
  auto decoded = percent_decode_reference(reference);
  if (!decoded) return unchanged;
  auto resolved = resolve_reference_path(note_folder(old_path), *decoded);
  if (!resolved) return unchanged;
  std::string relative = relative_reference(note_folder(new_path), *resolved);
  // Comparing with the decoded text keeps a reference that differs only in encoding as the user
  // wrote it: "my%20pic.png" stays when the new relative path is "my pic.png".
  if (relative == *decoded) return unchanged;
  return encode_reference_path(relative);
}

}  // namespace qvl::core
