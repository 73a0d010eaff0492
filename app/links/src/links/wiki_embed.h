#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "links/note_outline.h"
#include "base/fault.h"

namespace qvl::app {

// The outline items of the note `target` means (the note lookup of the link commands),
// as {"kind": "heading" or "list", "depth", "text"}. Refusals: the vault's and the walk's
// texts, "未找到笔记：{target}", "读取笔记失败: {cause}".
core::Result<core::OrderedJson> list_note_outline(std::string_view vault_path, std::string_view target);

// Its headings only, as {"level", "text"} in document order; the same refusals.
core::Result<core::OrderedJson> list_note_headings(std::string_view vault_path, std::string_view target);

// The part of a note text that `heading_path` names ("A/B", each segment trimmed and
// stripped of leading "#"): the first outline item whose ancestor chain is the path, else
// the first whose text is its last segment (ASCII case folding both), else the first
// heading line, fences ignored, reached by matching the segments in order. A heading
// answers its section, a list item itself with the lines below it up to a heading or an
// item no deeper; nothing found answers "> 未找到内容路径：{heading_path}". No path, or
// one with no segments, answers the whole text.
std::string embed_section(std::string_view text, std::string_view heading_path);

// embed_section of the note `target` means; the refusals of list_note_outline.
core::Result<std::string> read_wiki_embed(std::string_view vault_path, std::string_view target,
                                        const std::optional<std::string>& heading_path);

}  // namespace qvl::app
