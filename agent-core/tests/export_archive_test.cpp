#include "export_archive.h"

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "sha256.h"
#include "temp_dir.h"

namespace qvl::core {
namespace {

using testing::TempDir;

// Standard output of a shell command; the archive is checked by a real ZIP reader.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// One line per entry as Python's zipfile reads it: name, method, date, UTF-8 flag, the
// SHA-256 of the bytes; after the reader verified every entry's checksum.
constexpr const char* kInspect = R"(
import sys, zipfile, hashlib
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist():
    print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d|%s|%s' % ((i.filename, i.compress_type) + i.date_time +
          ('utf8' if i.flag_bits & 0x800 else 'plain', hashlib.sha256(z.read(i)).hexdigest())))
)";

std::string inspect(const TempDir& dir, const std::string& archive) {
  dir.write("inspect.py", kInspect);
  return run("python3 " + (dir / "inspect.py").string() + " " + (dir / archive).string());
}

TEST(ZipExportEntries, DeflatedEntriesInPathOrderDated1980WithUtf8Names) {
  TempDir dir;
  std::string image(50000, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) % 251);
  ExportEntries entries{{"daily/日志.md", "# 日志\n![](assets/p.png)\n"},
                        {"daily/assets/p.png", image},
                        {"empty.md", ""}};
  auto archive = zip_export_entries(entries);
  ASSERT_TRUE(archive) << archive.error().message;
  dir.write("out.zip", *archive);

  const std::string date = "1980-01-01 00:00:00";
  EXPECT_EQ(inspect(dir, "out.zip"),
            "daily/assets/p.png|8|" + date + "|plain|" + sha256_hex(image) + "\n" +
                "daily/日志.md|8|" + date + "|utf8|" + sha256_hex(entries["daily/日志.md"]) + "\n" +
                "empty.md|8|" + date + "|plain|" + sha256_hex("") + "\n");

  std::string listing = run("python3 -m zipfile -l " + (dir / "out.zip").string());
  EXPECT_NE(listing.find("daily/日志.md"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1980-01-01 00:00:00"), std::string::npos) << listing;

  // The archive depends on its entries alone: the same entries give the same bytes.
  EXPECT_EQ(zip_export_entries(entries), archive);
}

TEST(ZipExportEntries, NoEntriesIsStillAnArchive) {
  TempDir dir;
  auto archive = zip_export_entries({});
  ASSERT_TRUE(archive) << archive.error().message;
  dir.write("none.zip", *archive);
  EXPECT_EQ(inspect(dir, "none.zip"), "");
}

}  // namespace
}  // namespace qvl::core
