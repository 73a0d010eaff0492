#pragma once

// Reads an archive with a real ZIP reader (Python's zipfile), so that the archives the
// tests check are the ones other programs will see.

#include <stdio.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace qvl::testing {

// Standard output of a shell command, expected to succeed.
inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// One line per entry, "name|method|YYYY-MM-DD hh:mm:ss|utf8 or plain|sha256 of the bytes",
// after the reader has verified every entry's checksum.
inline std::string list_zip(const std::filesystem::path& archive) {
  static constexpr const char* kScript =
      "import sys, zipfile, hashlib\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "for i in z.infolist():\n"
      "    print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d|%s|%s' % ((i.filename, i.compress_type) + i.date_time +\n"
      "          ('utf8' if i.flag_bits & 0x800 else 'plain', hashlib.sha256(z.read(i)).hexdigest())))\n";
  TempDir scratch;
  auto script = scratch.write("list_zip.py", kScript);
  return run_command("python3 '" + script.string() + "' '" + archive.string() + "'");
}

}  // namespace qvl::testing
