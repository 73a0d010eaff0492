/*
 * Builds JSON previews of plan changes and the list of paths with revisions after a commit. For a
 * note, preview_excerpt finds the first character where the before and after texts differ, backs
 * up a fixed amount of context, and cuts both texts from that same byte offset. Other files get
 * only a kind. The plan_preview without a limit retries with shorter excerpts until the compact
 * JSON fits within kMaxPreviewBytes.
 */
#include "plans/plan_preview.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.h"
#include "plans/note_revision.h"
#include "base/json_writer.h"
#include "base/sha256.h"
#include "base/utf8.h"
#include "vault/vault_walk.h"

namespace qvl::core {
namespace {

std::optional<std::string> decoded(const std::optional<std::string>& side) {
  if (!side) return std::nullopt;
  // Gives nothing for an absent side or invalid Base64.
  return base64_decode(*side);
}

// An absent side, or one that is not UTF-8, is shown as empty text.
std::string note_text(const std::optional<std::string>& side) {
  auto bytes = decoded(side);
  if (!bytes || !is_valid_utf8(*bytes)) return {};
  return std::move(*bytes);
}

// Characters both texts begin with, walking them together: within the common part the
// bytes are equal, so one offset serves both.
std::size_t common_prefix_chars(std::string_view a, std::string_view b) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < a.size() && at < b.size()) {
    std::size_t next_a = at, next_b = at;
    // The texts are compared scalar by scalar, and an invalid sequence in either one stops the
    // count. Example: "abc" and "abd" give 2.
    auto ca = next_scalar(a, next_a);
    auto cb = next_scalar(b, next_b);
    if (!ca || !cb || *ca != *cb) break;
    at = next_a;
    ++count;
  }
  return count;
}

Json revision(const std::optional<std::string>& side) {
  auto bytes = decoded(side);
  // Null for an absent side, such as a file being created or removed, and also for an undecodable
  // one.
  return bytes ? Json(sha256_hex(*bytes)) : Json(nullptr);
}

}  // namespace

Json preview_excerpt(const Change& change, std::size_t max_chars) {
  if (!has_note_extension(change.path)) return Json{{"kind", "attachment_or_metadata"}};

  std::string before = note_text(change.before);
  std::string after = note_text(change.after);
  std::size_t prefix = common_prefix_chars(before, after);
  // Example: a common prefix of 50 characters with kExcerptContextChars at 20 gives start 30. A
  // prefix shorter than the context starts at 0.
  std::size_t start = prefix > kExcerptContextChars ? prefix - kExcerptContextChars : 0;
  // `start` lies within the common prefix, so it is the same byte offset in both texts.
  std::size_t offset = first_scalars(before, start).size();

  bool truncated = false;
  auto excerpt = [&](std::string_view text) {
    std::string_view rest = text.substr(offset);
    std::string_view shown = first_scalars(rest, max_chars);
    // Set when either excerpt is cut, since the flag is shared by both calls.
    if (shown.size() < rest.size()) truncated = true;
    return std::string(shown);
  };
  std::string before_excerpt = excerpt(before);
  std::string after_excerpt = excerpt(after);
  return Json{{"after", std::move(after_excerpt)}, {"before", std::move(before_excerpt)}, {"truncated", truncated}};
}

Json change_preview(const Change& change, std::size_t max_chars) {
  return Json{{"afterRevision", revision(change.after)},
              {"beforeRevision", revision(change.before)},
              {"path", change.path},
              {"preview", preview_excerpt(change, max_chars)}};
}

Json plan_preview(const Plan& plan) {
  Json preview = plan_preview(plan, kMaxExcerptChars);
  // Shorter excerpts until the whole fits: the size shrinks with them, though not in
  // step (paths and revisions stay), so each round aims a tenth below what is needed.
  std::size_t max_chars = kMaxExcerptChars;
  for (std::size_t size = compact_json(preview).size(); size > kMaxPreviewBytes && max_chars > 0;
       size = compact_json(preview).size()) {
    // Integer arithmetic. Example: max_chars 1000, a limit of 100000 and a size of 150000 give
    // 1000*100000/150000 = 666, then 666*9/10 = 599.
    std::size_t aimed = max_chars * kMaxPreviewBytes / size * 9 / 10;
    // The cap of max_chars - 1 guarantees progress when the estimate is not smaller. The loop ends
    // at 0 characters even if the preview is still too large.
    max_chars = std::min(aimed, max_chars - 1);
    preview = plan_preview(plan, max_chars);
  }
  return preview;
}

Json plan_preview(const Plan& plan, std::size_t max_chars) {
  Json changes = Json::array();
  for (const auto& change : plan.changes) changes.push_back(change_preview(change, max_chars));
  Json moves = Json::object();
  // The moves become an object keyed by source path.
  for (const auto& [from, to] : plan.moves) moves[from] = to;
  return Json{{"changes", std::move(changes)},
              {"directories", plan.directories},
              {"moves", std::move(moves)},
              {"planId", plan.id},
              {"status", plan_status_text(plan.status)},
              {"warnings", plan.warnings}};
}

Json commit_paths(const std::filesystem::path& vault, const std::vector<Change>& changes) {
  Json paths = Json::array();
  for (const auto& change : changes) {
    auto bytes = decoded(change.after);
    // Each change's revision comes from note_revision over its after bytes. A removal, or an after
    // side that cannot be decoded, gets null.
    Json revision_value = bytes ? Json(note_revision(vault, change.path, *bytes)) : Json(nullptr);
    paths.push_back(Json{{"path", change.path}, {"revision", std::move(revision_value)}});
  }
  return paths;
}

}  // namespace qvl::core
