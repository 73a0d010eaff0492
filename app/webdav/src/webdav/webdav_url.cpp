/*
 * Builds WebDAV folder and file URLs from a base address and two path parts. webdav_file_url
 * checks the base's scheme and host and splits off any query or fragment. append_parts then adds
 * each usable part through append_segment, which percent-encodes the bytes needs_escape picks. The
 * helpers keep no state; each call works only on the strings it is given.
 */
#include "webdav/webdav_url.h"

#include <cstdio>

#include "base/ascii_case.h"
#include "http/http_client.h"

namespace qvl::app {
namespace {

constexpr std::string_view kInvalidAddress = "WebDAV 地址无效";

// A scheme is a letter followed by letters, digits, '+', '-' or '.'; `first` selects the stricter
// rule for index 0.
bool is_scheme_char(char c, bool first) {
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Every byte from 0x7f up is escaped on its own, so a UTF-8 character such as 'é' (C3 A9) becomes
// %C3%A9.
bool needs_escape(unsigned char c) {
  if (c < 0x20 || c >= 0x7f) return true;
  switch (c) {
    case ' ': case '"': case '#': case '<': case '>': case '?': case '`': case '{': case '}':
    case '/': case '%': case '\\':
      return true;
    default:
      return false;
  }
}

void append_segment(std::string& out, std::string_view segment) {
  out += '/';
  for (unsigned char c : segment) {
    if (!needs_escape(c)) {
      out += static_cast<char>(c);
      continue;
    }
    // Four bytes hold '%', two upper-case hex digits and the terminator; a space becomes %20.
    char escaped[4];
    std::snprintf(escaped, sizeof escaped, "%%%02X", c);
    out += escaped;
  }
}

void append_parts(std::string& out, std::string_view path, bool& any) {
  std::size_t at = 0;
  // Looping while at <= size also visits the part after the last '/'. For example "a//b/" yields
  // "a", "", "b" and "", and only "a" and "b" are appended.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(at, end - at);
    if (!part.empty() && part != "." && part != "..") {
      append_segment(out, part);
      any = true;
    }
    at = end + 1;
  }
}

}  // namespace

core::Result<std::string> webdav_file_url(std::string_view base, std::string_view first, std::string_view second) {
  std::string text(base);
  while (!text.empty() && text.back() == '/') text.pop_back();

  std::size_t colon = text.find(':');
  bool has_scheme = colon != std::string::npos && colon > 0;
  for (std::size_t i = 0; has_scheme && i < colon; ++i) has_scheme = is_scheme_char(text[i], i == 0);
  if (!has_scheme) return core::refuse(kInvalidAddress, "relative URL without a base");
  // Without "//" after the colon the base has no authority, so no host can follow.
  if (text.compare(colon + 1, 2, "//") != 0) {
    const std::string scheme = core::ascii_lower(std::string_view(text).substr(0, colon));
    // The special schemes always have a host; the others without "//" have no path.
    const bool special = scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
    if (!special) return core::refuse("WebDAV 地址不能作为目录");
    return core::refuse(kInvalidAddress, "empty host");
  }
  // An absent or empty host refuses the base.
  if (!http::url_host(text + "/") || http::url_host(text + "/")->empty()) {
    return core::refuse(kInvalidAddress, "invalid URL");
  }

  // The query or fragment of the base stays behind the path that grows.
  const std::size_t authority = colon + 3;
  std::size_t tail_at = text.find_first_of("?#", authority);
  std::string tail = tail_at == std::string::npos ? std::string() : text.substr(tail_at);
  std::string url = text.substr(0, tail_at);
  while (!url.empty() && url.back() == '/') url.pop_back();
  const bool base_has_path = url.find('/', authority) != std::string::npos;

  bool any = false;
  append_parts(url, first, any);
  append_parts(url, second, any);
  if (!any && !base_has_path) url += '/';
  return url + tail;
}

}  // namespace qvl::app
