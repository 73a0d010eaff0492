#include "plans/link_rewrite.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <utility>

#include "plans/moved_note_rewrite.h"
#include "vault/reference_path.h"
#include "plans/byte_regex_options.h"
#include "plans/reference_rewrite.h"
#include "base/unicode_text.h"

namespace qvl::core {
namespace {

struct LinePatterns {
  RE2 wiki{R"(\[\[([^\]\n]+)\]\])", byte_regex_options()};
  RE2 markdown_link{R"((!?\[[^\]]*\]\()([^)]+)(\)))", byte_regex_options()};
  RE2 code_span{"`+[^`]*`+", byte_regex_options()};
};

const LinePatterns& patterns() {
  static const LinePatterns kPatterns;
  return kPatterns;
}

using Piece = re2::StringPiece;

std::string_view view(Piece piece) { return {piece.data(), piece.size()}; }

// Calls `each(groups)` for every match of `re` in `line`, left to right, with group 0
// the whole match, and copies the text between matches to `out`.
template <int kGroups, class Each>
void for_each_match(const RE2& re, std::string_view line, std::string& out, Each&& each) {
  Piece input(line.data(), line.size());
  std::size_t at = 0;
  Piece groups[kGroups];
  while (at < line.size() &&
         re.Match(input, at, line.size(), RE2::UNANCHORED, groups, kGroups)) {
    auto begin = static_cast<std::size_t>(groups[0].data() - line.data());
    out.append(line.substr(at, begin - at));
    each(groups, begin);
    at = begin + groups[0].size();
  }
  out.append(line.substr(std::min(at, line.size())));
}

// The code spans of one line as [begin, end) ranges, in order.
class CodeSpans {
 public:
  explicit CodeSpans(std::string_view line) {
    if (line.find('`') == std::string_view::npos) return;
    Piece input(line.data(), line.size());
    Piece found;
    std::size_t at = 0;
    while (at < line.size() &&
           patterns().code_span.Match(input, at, line.size(), RE2::UNANCHORED, &found, 1)) {
      auto begin = static_cast<std::size_t>(found.data() - line.data());
      spans_.emplace_back(begin, begin + found.size());
      at = begin + found.size();
    }
  }

  bool contains(std::size_t position) const {
    auto after = std::upper_bound(spans_.begin(), spans_.end(), position,
                                  [](std::size_t p, const auto& span) { return p < span.first; });
    return after != spans_.begin() && position < std::prev(after)->second;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

std::string without_md_endings(std::string_view path) {
  while (path.ends_with(".md")) path.remove_suffix(3);
  return std::string(path);
}

std::string ambiguity_warning(std::string_view old_path, std::string_view inner) {
  return fmt::format("{}: [[{}]] 有歧义，未改写", old_path, inner);
}

const std::string& moved_to(const PathMap& moves, const std::string& path) {
  auto it = moves.find(path);
  return it == moves.end() ? path : it->second;
}

struct NotePaths {
  std::string_view old_path;
  std::string_view new_path;
  bool moves() const { return old_path != new_path; }
};

void rewrite_wiki_link(std::string_view match, std::string_view inner, const NotePaths& note,
                       const PlanNotes& notes, std::string& out,
                       std::vector<std::string>& warnings) {
  std::size_t cut = inner.find_first_of("#|");
  std::string_view target = trim_unicode_whitespace(inner.substr(0, cut));
  std::string_view suffix = cut == std::string_view::npos ? std::string_view() : inner.substr(cut);

  auto resolved = resolve_link_target(notes.before(), note.old_path, target);
  if (!resolved) {
    for (const auto& [from, to] : notes.moves()) {
      if (file_stem(from) == target) {
        warnings.push_back(ambiguity_warning(note.old_path, inner));
        break;
      }
    }
    out.append(match);
    return;
  }

  const std::string& new_target = moved_to(notes.moves(), *resolved);
  std::string written(target);
  if (new_target != *resolved || note.moves()) {
    written = without_md_endings(new_target);
    out += "[[";
    out += written;
    out.append(suffix);
    out += "]]";
  } else {
    out.append(match);
  }
  // A move can give a second note the stem a link names it by, so that the link, as it
  // is now written, means no note at all after the plan.
  if (!notes.moves().empty()) {
    auto after = resolve_link_target(notes.after(), note.new_path, written);
    if (!after) warnings.push_back(ambiguity_warning(note.old_path, inner));
  }
}

std::string wiki_link_step(std::string_view line, const NotePaths& note, const PlanNotes& notes,
                           std::vector<std::string>& warnings) {
  std::string out;
  out.reserve(line.size());
  CodeSpans code(line);
  for_each_match<2>(patterns().wiki, line, out, [&](const Piece* groups, std::size_t begin) {
    if (code.contains(begin)) {
      out.append(view(groups[0]));
      return;
    }
    rewrite_wiki_link(view(groups[0]), view(groups[1]), note, notes, out, warnings);
  });
  return out;
}

// The destination a Markdown link is rewritten to, or none to leave the link as written.
std::optional<std::string> rewrite_destination(std::string_view written, const NotePaths& note,
                                               const PlanNotes& notes) {
  std::string_view destination = trim_unicode_whitespace(written);
  // "<path> title": the path alone is rewritten; the brackets and the rest stay.
  std::string_view path = destination;
  std::string_view open;
  std::string_view rest;
  if (destination.starts_with('<')) {
    std::size_t close = destination.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    open = "<";
    path = destination.substr(1, close - 1);
    rest = destination.substr(close);
  }
  if (path.empty() || path.find("://") != std::string_view::npos || path.starts_with('#') ||
      path.starts_with('/')) {
    return std::nullopt;
  }
  auto resolved = resolve_reference_path(note_folder(note.old_path), path);
  if (!resolved) return std::nullopt;
  std::string out(open);
  auto moved = notes.moves().find(*resolved);
  if (moved == notes.moves().end()) {
    // Only re-expressed: the text keeps its own spelling (escapes, a fragment, a title).
    out += relative_reference(note_folder(note.new_path), *resolved);
  } else {
    // A note's new path is a file name, which must be encoded to be read back as one.
    out += encode_reference_path(relative_reference(note_folder(note.new_path), moved->second));
  }
  out.append(rest);
  return out;
}

std::string markdown_link_step(std::string_view line, const NotePaths& note,
                               const PlanNotes& notes) {
  std::string out;
  out.reserve(line.size());
  CodeSpans code(line);
  for_each_match<4>(patterns().markdown_link, line, out, [&](const Piece* groups, std::size_t begin) {
    std::optional<std::string> destination;
    // "[![alt](p.png)](page.md)" matches as "[![alt](" + "p.png" + ")": that destination is
    // the image's, which only the moved-note pass may rebase; rewriting it here too would
    // move it twice.
    bool image = view(groups[1]).find("![") != std::string_view::npos;
    if (!image && !code.contains(begin)) {
      destination = rewrite_destination(view(groups[2]), note, notes);
    }
    if (!destination) {
      out.append(view(groups[0]));
      return;
    }
    out.append(view(groups[1]));
    out += *destination;
    out.append(view(groups[3]));
  });
  return out;
}

std::vector<std::string> paths_after(const std::vector<std::string>& before, const PathMap& moves) {
  std::vector<std::string> after;
  after.reserve(before.size());
  for (const std::string& path : before) after.push_back(moved_to(moves, path));
  std::sort(after.begin(), after.end());
  return after;
}

bool is_fence_line(std::string_view line) {
  // Every line of every note passes here: a line that starts, after ASCII blanks, with
  // any other ASCII character is no fence, and needs no look at the rest of it.
  std::size_t first = line.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return false;
  auto lead = static_cast<unsigned char>(line[first]);
  if (lead < 0x80 && lead != '`' && lead != '~') return false;
  std::string_view text = trim_unicode_whitespace(line);
  return text.starts_with("```") || text.starts_with("~~~");
}

}  // namespace

PlanNotes::PlanNotes(std::vector<std::string> notes_before, PathMap moves)
    : moves_(std::move(moves)),
      before_(std::move(notes_before)),
      after_(paths_after(before_.paths(), moves_)) {}

bool in_code_span(std::string_view line, std::size_t position) {
  return CodeSpans(line).contains(position);
}

std::string rewrite_link_lines(std::string_view text, std::string_view old_path,
                               std::string_view new_path, const PlanNotes& notes,
                               std::vector<std::string>& warnings) {
  const NotePaths note{old_path, new_path};
  std::string out;
  out.reserve(text.size());
  bool in_fence = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, end - start);
    start = end;
    if (is_fence_line(line)) {
      in_fence = !in_fence;
      out.append(line);
    } else if (in_fence) {
      out.append(line);
    } else if (line.find("[[") == std::string_view::npos && line.find("](") == std::string_view::npos) {
      // Most lines hold no link: a wiki link needs "[[" and a Markdown link "](".
      out.append(line);
    } else {
      std::string step = line.find("[[") != std::string_view::npos ? wiki_link_step(line, note, notes, warnings)
                                                                   : std::string(line);
      if (step.find("](") != std::string::npos) step = markdown_link_step(step, note, notes);
      out += step;
    }
  }
  return out;
}

std::string rewrite_links(std::string_view text, std::string_view old_path,
                          std::string_view new_path, const PlanNotes& notes,
                          std::vector<std::string>& warnings) {
  std::string lines = rewrite_link_lines(text, old_path, new_path, notes, warnings);
  if (old_path == new_path) return lines;
  return rebase_moved_note(lines, old_path, new_path, warnings);
}

}  // namespace qvl::core
