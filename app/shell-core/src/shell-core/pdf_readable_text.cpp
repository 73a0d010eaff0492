/*
 * Rewrites a PDF so that text extracted from it gives CJK ideographs where its ToUnicode tables
 * give radicals. with_readable_text reads the classic trailer and collects every object number
 * named by /ToUnicode. It reads each stream through stream_of, and mapped_table rewrites the
 * bfchar and bfrange lines through NFKC. Changed tables are appended as an incremental update: the
 * same object numbers, a new xref section and a trailer whose /Prev chains to the old one, leaving
 * the original bytes in place. Whenever a step cannot be read, the input comes back unchanged.
 */
#include "shell-core/pdf_readable_text.h"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <zlib.h>

#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qvl::shell {
namespace {

// Kangxi Radicals and the two CJK Radicals Supplement letters that have compatibility
// forms: the only code points whose glyphs the ideographs share.
bool is_radical(char16_t unit) { return (unit >= 0x2F00 && unit <= 0x2FD5) || unit == 0x2E9F || unit == 0x2EF3; }

// NFKC folds a radical's compatibility form to one ideograph. When normalisation fails or gives
// more than one unit, the radical is kept.
char16_t ideograph_of(char16_t radical) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return radical;
  icu::UnicodeString folded = nfkc->normalize(icu::UnicodeString(static_cast<UChar>(radical)), status);
  return U_SUCCESS(status) && folded.length() == 1 ? static_cast<char16_t>(folded.charAt(0)) : radical;
}

// Reads the first unsigned number after the first occurrence of key, skipping white space: "/Size
// 42" gives 42, and "/Size x" gives nothing.
std::optional<unsigned long> number_after(std::string_view text, std::string_view key) {
  std::size_t at = text.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  if (ec != std::errc() || end == text.data() + at) return std::nullopt;
  return value;
}

std::optional<std::string> inflate_all(std::string_view packed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  // Inflates in 16 KiB steps until the stream ends. Anything but Z_STREAM_END gives nothing,
  // including input that stops early and output over 16 MiB.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
    if (out.size() > (16u << 20)) result = Z_MEM_ERROR;  // no ToUnicode table is this large
  }
  inflateEnd(&stream);
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

// A destination of the table, "<...>" in UTF-16BE hex, with its radicals mapped; the
// units are answered so a range can be stepped.
std::optional<std::u16string> units_of(std::string_view hex) {
  // Each UTF-16 unit is four hex digits, so "0041D800" is two units. A length that is not a
  // multiple of four is refused.
  if (hex.size() % 4 != 0) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i < hex.size(); i += 4) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 4, value, 16);
    if (ec != std::errc() || end != hex.data() + i + 4) return std::nullopt;
    units.push_back(static_cast<char16_t>(value));
  }
  return units;
}

// A source code of the table: one to four bytes in hex.
std::optional<unsigned> code_of(std::string_view hex) {
  unsigned value = 0;
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
  return value;
}

std::string hex_of(const std::u16string& units) {
  std::string out = "<";
  for (char16_t unit : units) out += fmt::format("{:04X}", static_cast<unsigned>(unit));
  return out + ">";
}

std::u16string mapped(std::u16string units) {
  for (char16_t& unit : units) {
    if (is_radical(unit)) unit = ideograph_of(unit);
  }
  return units;
}

bool has_radical(const std::u16string& units) {
  for (char16_t unit : units) {
    if (is_radical(unit)) return true;
  }
  return false;
}

// The hex strings and brackets of one line of a CMap section, in order.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> tokens;
  // Only hex strings and brackets count: "<01> <0041>" gives "01" and "0041", and names or numbers
  // between them are skipped. An unclosed '<' empties the line's tokens, so no rule below matches
  // it and the line is copied as it is.
  for (std::size_t at = 0; at < line.size();) {
    char c = line[at];
    if (c == '<') {
      std::size_t end = line.find('>', at);
      if (end == std::string_view::npos) return {};
      tokens.push_back(line.substr(at + 1, end - at - 1));
      at = end + 1;
    } else if (c == '[' || c == ']') {
      tokens.push_back(line.substr(at, 1));
      ++at;
    } else {
      ++at;
    }
  }
  return tokens;
}

// The table with every destination radical mapped; nullopt when it holds none.
std::optional<std::string> mapped_table(std::string_view table) {
  std::string out;
  bool changed = false;
  enum class Section { kNone, kChar, kRange } section = Section::kNone;
  std::size_t at = 0;
  while (at < table.size()) {
    std::size_t end = table.find('\n', at);
    std::string_view line = table.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    at = end == std::string_view::npos ? table.size() : end + 1;
    std::string rewritten(line);
    // Marker lines switch the section and are copied unchanged; only the lines between a begin and
    // its end are parsed.
    if (line.find("beginbfchar") != std::string_view::npos) section = Section::kChar;
    else if (line.find("beginbfrange") != std::string_view::npos) section = Section::kRange;
    else if (line.find("endbfchar") != std::string_view::npos || line.find("endbfrange") != std::string_view::npos) section = Section::kNone;
    else if (section != Section::kNone) {
      auto tokens = tokens_of(line);
      if (section == Section::kChar && tokens.size() == 2) {
        auto units = units_of(tokens[1]);
        if (units && has_radical(*units)) {
          rewritten = fmt::format("<{}> {}", tokens[0], hex_of(mapped(*units)));
          changed = true;
        }
      } else if (section == Section::kRange && tokens.size() == 3) {
        // "<lo> <hi> <first>": spelled out as a list once any code of it is a radical.
        auto lo = code_of(tokens[0]);
        auto hi = code_of(tokens[1]);
        auto first = units_of(tokens[2]);
        // At most 256 codes are spelled out. Example: "<01> <03> <2F00>" steps the last unit to
        // 2F00, 2F01 and 2F02 for codes 1 to 3. Because one of them is a radical, the line becomes
        // "<01> <03> [" followed by the three mapped units and "]".
        if (lo && hi && first && !first->empty() && *hi >= *lo && *hi - *lo < 256) {
          std::vector<std::u16string> each;
          bool any = false;
          for (unsigned code = *lo; code <= *hi; ++code) {
            std::u16string units = *first;
            units.back() = static_cast<char16_t>(units.back() + (code - *lo));
            any = any || has_radical(units);
            each.push_back(mapped(units));
          }
          if (any) {
            rewritten = fmt::format("<{}> <{}> [", tokens[0], tokens[1]);
            for (const auto& units : each) rewritten += hex_of(units);
            rewritten += "]";
            changed = true;
          }
        }
      } else if (section == Section::kRange && tokens.size() > 4 && tokens[2] == "[") {
        // The array form is always rebuilt, but only a radical marks the table as changed. One
        // unreadable entry drops the whole table, so it stays as it is in the file.
        rewritten = fmt::format("<{}> <{}> [", tokens[0], tokens[1]);
        for (std::size_t i = 3; i < tokens.size() && tokens[i] != "]"; ++i) {
          auto units = units_of(tokens[i]);
          if (!units) return std::nullopt;
          changed = changed || has_radical(*units);
          rewritten += hex_of(mapped(*units));
        }
        rewritten += "]";
      }
    }
    out += rewritten;
    // A newline is put back only where one was, so the table's last line ends exactly as before.
    if (end != std::string_view::npos) out += '\n';
  }
  if (!changed) return std::nullopt;
  return out;
}

// The stream of object `number`, inflated when it is packed.
std::optional<std::string> stream_of(std::string_view pdf, unsigned long number) {
  // Objects are found by "\n<number> 0 obj", so only generation-0 objects that start a line are
  // seen.
  std::string head = fmt::format("\n{} 0 obj", number);
  std::size_t at = pdf.find(head);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = pdf.find("stream", at + head.size());
  std::size_t close = pdf.find("endobj", at + head.size());
  if (start == std::string_view::npos || close == std::string_view::npos || start > close) return std::nullopt;
  std::string_view dictionary = pdf.substr(at, start - at);
  auto length = number_after(dictionary, "/Length");
  if (!length) return std::nullopt;
  start += 6;
  // The keyword "stream" is followed by CRLF or LF before the data. Either is skipped so that
  // /Length counts from the first data byte.
  if (pdf.substr(start, 2) == "\r\n") start += 2;
  else if (start < pdf.size() && pdf[start] == '\n') start += 1;
  if (start + *length > pdf.size()) return std::nullopt;
  std::string_view data = pdf.substr(start, *length);
  // Unfiltered streams are returned as they are and Flate streams are inflated; any other filter
  // gives nothing.
  if (dictionary.find("/Filter") == std::string_view::npos) return std::string(data);
  if (dictionary.find("/FlateDecode") == std::string_view::npos) return std::nullopt;
  return inflate_all(data);
}

}  // namespace

std::string with_readable_text(std::string_view pdf) {
  std::size_t trailer_at = pdf.rfind("trailer");
  std::size_t startxref_at = pdf.rfind("startxref");
  // An /Encrypt anywhere in the file leaves it untouched, since its streams could not be parsed as
  // plain text here.
  if (trailer_at == std::string_view::npos || startxref_at == std::string_view::npos || trailer_at > startxref_at ||
      pdf.find("/Encrypt") != std::string_view::npos) {
    return std::string(pdf);
  }
  std::string_view trailer = pdf.substr(trailer_at, startxref_at - trailer_at);
  auto size = number_after(trailer, "/Size");
  auto root = number_after(trailer, "/Root");
  // The number after the last startxref is the offset of the previous xref section, which the new
  // trailer's /Prev points back to.
  auto previous = number_after(pdf.substr(startxref_at), "startxref");
  if (!size || !root || !previous) return std::string(pdf);

  std::set<unsigned long> tables;
  // A set is used because many fonts may share one table, so each table is read and rewritten only
  // once.
  for (std::size_t at = pdf.find("/ToUnicode"); at != std::string_view::npos; at = pdf.find("/ToUnicode", at + 1)) {
    if (auto number = number_after(pdf.substr(at), "/ToUnicode")) tables.insert(*number);
  }
  std::map<unsigned long, std::string> replaced;
  for (unsigned long number : tables) {
    auto table = stream_of(pdf, number);
    if (!table) continue;
    if (auto fixed = mapped_table(*table)) replaced.emplace(number, std::move(*fixed));
  }
  if (replaced.empty()) return std::string(pdf);

  std::string out(pdf);
  if (!out.ends_with('\n')) out += '\n';
  std::map<unsigned long, std::size_t> offsets;
  for (const auto& [number, table] : replaced) {
    offsets[number] = out.size();
    // Each copy keeps its object number with generation 0, and the new xref entry makes readers
    // take this copy instead of the old one. /Length is the table's exact size; the newline before
    // endstream lies outside it.
    out += fmt::format("{} 0 obj\n<</Length {}>>\nstream\n{}\nendstream\nendobj\n", number, table.size(), table);
  }
  std::size_t xref_at = out.size();
  out += "xref\n";
  // There is one subsection per object, "number 1", with a 10-digit offset so that each entry is
  // 20 bytes. Object 12 at byte 50000 gives "12 1" and "0000050000 00000 n ".
  for (const auto& [number, offset] : offsets) out += fmt::format("{} 1\n{:010} 00000 n \n", number, offset);
  std::string info;
  if (auto number = number_after(trailer, "/Info")) info = fmt::format(" /Info {} 0 R", *number);
  // /Size stays the same because no new object numbers are used. /Info is carried over when
  // present, and startxref points at the new xref section.
  out += fmt::format("trailer\n<</Size {} /Root {} 0 R{} /Prev {}>>\nstartxref\n{}\n%%EOF\n", *size, *root, info, *previous,
                     xref_at);
  return out;
}

}  // namespace qvl::shell
