/*
 * Turns an outside Markdown file's text into a note body and rewrites its image references.
 * imported_body cuts, in this order, one byte-order mark, any run of leading HTML comments and one
 * front-matter block, and both public cleaning functions split the text at that point. Each
 * rewriting pass has its own memo and gives every candidate reference to the caller's copier,
 * keeping the original text wherever the copier answers none.
 */
#include "vault/markdown_import_text.h"

#include <array>

#include "base/ascii_case.h"
#include "base/unicode_text.h"

namespace qvl::app {
namespace {

// Only the front is cut, at the offset of the fully trimmed view, so trailing white space stays;
// all-white-space text gives an empty view.
std::string_view trim_leading_whitespace(std::string_view text) {
  const std::string_view trimmed = core::trim_unicode_whitespace(text);
  if (trimmed.empty()) return {};
  return text.substr(static_cast<std::size_t>(trimmed.data() - text.data()));
}

std::string_view skip_one(std::string_view text, char c) {
  if (!text.empty() && text.front() == c) text.remove_prefix(1);
  return text;
}

// Removes consecutive leading comments; a "<!--" with no "-->" after it stops the loop and is
// kept, along with the white space before it.
std::string_view strip_leading_comments(std::string_view text) {
  for (;;) {
    const std::string_view t = trim_leading_whitespace(text);
    const std::size_t close = t.find("-->");
    if (!t.starts_with("<!--") || close == std::string_view::npos) return text;
    text = trim_leading_whitespace(t.substr(close + 3));
  }
}

// A block is removed only when a later line starts with "---"; otherwise only the front white
// space goes. Example: "---\ntitle: x\n---\nBody" gives "Body".
std::string_view strip_front_matter(std::string_view text) {
  const std::string_view t = trim_leading_whitespace(text);
  if (!t.starts_with("---")) return t;
  const std::string_view rest = skip_one(skip_one(t.substr(3), '\n'), '\r');
  const std::size_t close = rest.find("\n---");
  if (close == std::string_view::npos) return t;
  return trim_leading_whitespace(skip_one(skip_one(rest.substr(close + 4), '\r'), '\n'));
}

bool names_image_file(std::string_view inner) {
  // Only the part before the first '#' is matched, trimmed and lowercased, so "Photo.PNG#top"
  // counts as an image.
  const std::string name = core::ascii_lower(core::trim_unicode_whitespace(inner.substr(0, inner.find('#'))));
  static constexpr std::array<std::string_view, 7> kEndings = {".png", ".jpg", ".jpeg", ".gif",
                                                               ".webp", ".svg", ".bmp"};
  for (const std::string_view ending : kEndings) {
    if (name.ends_with(ending)) return true;
  }
  return false;
}

std::string_view imported_body(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  return strip_front_matter(strip_leading_comments(text));
}

}  // namespace

std::string clean_imported_markdown(std::string_view text) { return std::string(imported_body(text)); }

std::string_view imported_markdown_preamble(std::string_view text) {
  // Only the body's size is used, so an empty body view still makes the whole text the preamble.
  return text.substr(0, text.size() - imported_body(text).size());
}

std::string rewrite_markdown_images(std::string_view body, const ImageCopier& copy) {
  ImageCopyMemo memo;
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '!' || body.substr(i + 1, 1) != "[") {
      out += body[i++];
      continue;
    }
    // An embed is rewritten only when it names an image file and the copier answers, with the copy
    // as both alt and target; otherwise only the '!' is written and the scan goes on.
    if (body.substr(i + 1, 2) == "[[") {
      const std::size_t close = body.find("]]", i + 3);
      if (close != std::string_view::npos) {
        const std::string_view inner = body.substr(i + 3, close - (i + 3));
        if (names_image_file(inner)) {
          if (const auto rewritten = copy(inner, ImageReferenceForm::embed, memo)) {
            out += "![" + *rewritten + "](" + *rewritten + ")";
            i = close + 2;
            continue;
          }
        }
      }
      out += body[i++];
      continue;
    }
    // The alt ends at the first ']' and the target at the first ')', so a target holding ')' is
    // cut there; everything between "](" and ")" goes to the copier.
    const std::size_t close = body.find(']', i + 2);
    if (close != std::string_view::npos && body.substr(close, 2) == "](") {
      const std::size_t end = body.find(')', close + 2);
      if (end != std::string_view::npos) {
        const std::string_view alt = body.substr(i + 2, close - (i + 2));
        if (const auto rewritten = copy(body.substr(close + 2, end - (close + 2)), ImageReferenceForm::markdown, memo)) {
          out += "![";
          out += alt;
          out += "](" + *rewritten + ")";
          i = end + 1;
          continue;
        }
      }
    }
    out += body[i++];
  }
  return out;
}

std::optional<std::string> find_img_src(std::string_view tag) {
  const std::string lower = core::ascii_lower(tag);
  for (const char quote : {'"', '\''}) {
    const std::size_t open = lower.find(std::string("src=") + quote);
    if (open == std::string::npos) continue;
    // Five is "src=" plus its quote; indices found in the lowercased copy fit the original because
    // ASCII lowering keeps each byte in place.
    const std::size_t start = open + 5;
    const std::size_t end = tag.find(quote, start);
    if (end == std::string_view::npos) continue;
    return std::string(tag.substr(start, end - start));
  }
  return std::nullopt;
}

std::string rewrite_html_images(std::string_view text, const ImageCopier& copy) {
  ImageCopyMemo memo;
  const std::string lower = core::ascii_lower(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t open = lower.find("<img", pos);
    if (open == std::string::npos) break;
    out += text.substr(pos, open - pos);
    const std::size_t close = text.find('>', open);
    // An unclosed tag ends the scan, and everything from that "<img" on is copied unchanged.
    if (close == std::string_view::npos) {
      pos = open;
      break;
    }
    std::string tag(text.substr(open, close + 1 - open));
    pos = close + 1;
    const auto value = find_img_src(tag);
    const auto rewritten = value ? copy(*value, ImageReferenceForm::html, memo) : std::nullopt;
    // An empty value would match at every position without advancing, so the replacement loop
    // would never end.
    if (rewritten && !value->empty()) {
      std::string replaced;
      std::size_t from = 0;
      for (std::size_t at; (at = tag.find(*value, from)) != std::string::npos; from = at + value->size()) {
        replaced += tag.substr(from, at - from) + *rewritten;
      }
      replaced += tag.substr(from);
      tag = std::move(replaced);
    }
    out += tag;
  }
  out += text.substr(pos);
  return out;
}

}  // namespace qvl::app
