/*
 * Maps a status code to its standard reason phrase by scanning a fixed table of 41 code and phrase
 * pairs; a code not in the table, such as 418 or 599, gets an empty view.
 */
#include <array>
#include <utility>

#include "http/http_client.h"

namespace qvl::http {

std::string_view reason_phrase(std::uint16_t status) {
  // Ours rather than the server's: a server may send any phrase, or none (HTTP/2).
  static constexpr std::array<std::pair<std::uint16_t, std::string_view>, 41> kPhrases{{
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
      {206, "Partial Content"}, {207, "Multi-Status"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
      {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"},
      {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"}, {403, "Forbidden"},
      {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {408, "Request Timeout"},
      {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
      {413, "Payload Too Large"}, {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"},
      {423, "Locked"}, {424, "Failed Dependency"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {507, "Insufficient Storage"},
      {511, "Network Authentication Required"},
  }};
  // A straight scan of 41 entries; nothing depends on the table's ascending order. The views
  // returned point at string literals, so they stay valid after the call.
  for (const auto& [code, phrase] : kPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

}  // namespace qvl::http
