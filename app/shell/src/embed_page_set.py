#!/usr/bin/env python3
"""Writes the page set in FOLDER as a C++ table of (path, bytes) served by page_file().

The bytes are not spelled out as C++ (a table of millions of numbers took half a minute to
compile after every page change): the assembler includes each file as it is, and the C++
only names where each one begins and ends. A digest of every file's bytes stands in the
output, so the output changes, and is compiled again, whenever a page file does."""
import hashlib
import os
import sys

folder, output = os.path.realpath(sys.argv[1]), sys.argv[2]
entries = []
for root, _dirs, files in os.walk(folder):
    for name in sorted(files):
        full = os.path.join(root, name)
        entries.append(("/" + os.path.relpath(full, folder).replace(os.sep, "/"), full))
entries.sort()

digest = hashlib.sha256()
for path, full in entries:
    digest.update(path.encode() + b"\0")
    with open(full, "rb") as data:
        digest.update(hashlib.sha256(data.read()).digest())


lines = [f"// page set digest {digest.hexdigest()}", '#include "shell/page_set.h"', "", "#include <algorithm>",
         "#include <array>", ""]
lines.append("asm(")
lines.append('    ".pushsection .rodata.qvl_page_set, \\"a\\"\\n"')
for index, (_path, full) in enumerate(entries):
    # Escaped once for the assembler's string and once more for the C++ literal around it.
    incbin = full.replace("\\", "\\\\").replace('"', '\\"').replace("\\", "\\\\").replace('"', '\\"')
    lines.append(f'    "qvl_page_file_{index}: .incbin \\"{incbin}\\"\\n"')
    lines.append(f'    "qvl_page_file_{index}_end:\\n"')
lines.append('    ".popsection\\n");')
lines.append("")
lines.append('extern "C" {')
for index, _entry in enumerate(entries):
    lines.append(f"extern const char qvl_page_file_{index}[];")
    lines.append(f"extern const char qvl_page_file_{index}_end[];")
lines.append("}")
lines += ["", "namespace qvl::shell {", "namespace {", ""]
lines.append("struct Entry { std::string_view path; const char* begin; const char* end; };")
lines.append(f"const std::array<Entry, {len(entries)}> kFiles{{{{")
for index, (path, _full) in enumerate(entries):
    lines.append(f'    {{"{path}", qvl_page_file_{index}, qvl_page_file_{index}_end}},')
lines.append("}};")
lines += ["", "}  // namespace", "",
          "std::optional<std::string_view> page_file(std::string_view path) {",
          "  auto found = std::lower_bound(kFiles.begin(), kFiles.end(), path,",
          "                                [](const Entry& e, std::string_view p) { return e.path < p; });",
          "  if (found == kFiles.end() || found->path != path) return std::nullopt;",
          "  return std::string_view(found->begin, static_cast<std::size_t>(found->end - found->begin));",
          "}", "", "}  // namespace qvl::shell", ""]
tmp = output + ".tmp"
with open(tmp, "w") as out:
    out.write("\n".join(lines))
os.replace(tmp, output)
