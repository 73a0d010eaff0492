#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvl::core {

// The moved-note pass: the media references of a note that a plan moves from `old_path`
// to `new_path`, re-expressed with rebase_reference so that they keep naming the same
// attachments (attachments never move with a note). `text` is the line pass's output.
// - A Markdown image (outside any other image's description) whose destination changes
//   is written back inline: "![" + alt + "](" + destination + title + ")", the alt with
//   "\", "[" and "]" escaped (in that order) and its line breaks kept, the destination in
//   "<" ">" when it holds white space, the title as ` "title"` with "\" doubled and then
//   `"` escaped. A reference-style image thereby becomes inline; its definition stays.
// - In raw HTML (outside image descriptions), each `src` or `data-items` attribute (any
//   letter case; quoted or bare) whose value changes is written back as name="value" (in
//   single quotes when it was single-quoted), the value escaped "&", `"`, "'", "<", ">" in
//   that order. A `data-items` value is JSON for the strict reader, its "src" strings
//   rebased, written back compact with sorted keys; one that is not JSON, or whose
//   sources do not change, stays as written. "srcset" is never rewritten.
// Each change replaces only its own bytes. An image or attribute whose bytes cannot be
// placed exactly in the text (see markdown_document.h) is left as written and adds the
// warning "{old path}: 无法定位引用 {reference}，未改写".
std::string rebase_moved_note(std::string_view text, std::string_view old_path,
                              std::string_view new_path, std::vector<std::string>& warnings);

}  // namespace qvl::core
