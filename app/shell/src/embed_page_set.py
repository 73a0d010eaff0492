#!/usr/bin/env python3
"""Writes the page set in FOLDER as a C++ table of (path, bytes) served by page_file()."""
import os
import sys

folder, output = sys.argv[1], sys.argv[2]
entries = []
for root, _dirs, files in os.walk(folder):
    for name in sorted(files):
        full = os.path.join(root, name)
        entries.append(("/" + os.path.relpath(full, folder).replace(os.sep, "/"), open(full, "rb").read()))
entries.sort()

lines = ['#include "page_set.h"', "", "#include <algorithm>", "#include <array>", "", "namespace qvl::shell {", "namespace {", ""]
for index, (_path, data) in enumerate(entries):
    body = ",".join(str(b) for b in data)
    lines.append(f"constexpr unsigned char kFile{index}[] = {{{body}{',' if data else ''}0}};")
lines.append("")
lines.append("struct Entry { std::string_view path; std::string_view bytes; };")
lines.append(f"const std::array<Entry, {len(entries)}> kFiles{{{{")
for index, (path, data) in enumerate(entries):
    lines.append(f'    {{"{path}", std::string_view(reinterpret_cast<const char*>(kFile{index}), {len(data)})}},')
lines.append("}};")
lines += ["", "}  // namespace", "",
          "std::optional<std::string_view> page_file(std::string_view path) {",
          "  auto found = std::lower_bound(kFiles.begin(), kFiles.end(), path,",
          "                                [](const Entry& e, std::string_view p) { return e.path < p; });",
          "  if (found == kFiles.end() || found->path != path) return std::nullopt;",
          "  return found->bytes;",
          "}", "", "}  // namespace qvl::shell", ""]
tmp = output + ".tmp"
with open(tmp, "w") as out:
    out.write("\n".join(lines))
os.replace(tmp, output)
