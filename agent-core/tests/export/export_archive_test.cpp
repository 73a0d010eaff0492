/*
 * Tests zip_export_entries, which turns a map of archive paths to bytes into ZIP bytes held in
 * memory. Each test writes those bytes to a temporary folder and reads them back through
 * testing::list_zip, whose lines give the path, the method, the date, the name flag and the
 * SHA-256 of the content. The first test also asks Python's zipfile module for a listing, as a
 * second, independent reader.
 */
#include "export/export_archive.h"

#include <string>

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "temp_dir.h"
#include "zip_reader.h"

namespace qvl::core {
namespace {

using testing::TempDir;

std::string inspect(const TempDir& dir, const std::string& archive) { return testing::list_zip(dir / archive); }

TEST(ZipExportEntries, DeflatedEntriesInPathOrderDated1980WithUtf8Names) {
  TempDir dir;
  std::string image(50000, '\0');
  // Fills 50000 bytes with a fixed pattern, so the image is the same on every run and its hash can
  // be compared.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7919) % 251);
  ExportEntries entries{{"daily/日志.md", "# 日志\n![](assets/p.png)\n"},
                        {"daily/assets/p.png", image},
                        {"empty.md", ""}};
  auto archive = zip_export_entries(entries);
  ASSERT_TRUE(archive) << archive.error().message;
  dir.write("out.zip", *archive);

  const std::string date = "1980-01-01 00:00:00";
  // Entries come out sorted by path, so "daily/assets" comes before "daily/日志.md". Each has method
  // 8 and the same fixed date, only the non-ASCII name carries the UTF-8 flag, and the empty file
  // is still a deflated entry.
  EXPECT_EQ(inspect(dir, "out.zip"),
            "daily/assets/p.png|8|" + date + "|plain|" + sha256_hex(image) + "\n" +
                "daily/日志.md|8|" + date + "|utf8|" + sha256_hex(entries["daily/日志.md"]) + "\n" +
                "empty.md|8|" + date + "|plain|" + sha256_hex("") + "\n");

  std::string listing = testing::run_command("python3 -m zipfile -l " + (dir / "out.zip").string());
  EXPECT_NE(listing.find("daily/日志.md"), std::string::npos) << listing;
  EXPECT_NE(listing.find("1980-01-01 00:00:00"), std::string::npos) << listing;

  // The archive depends on its entries alone: the same entries give the same bytes.
  EXPECT_EQ(zip_export_entries(entries), archive);
}

// An empty map still gives a valid archive, and its listing has no lines at all.
TEST(ZipExportEntries, NoEntriesIsStillAnArchive) {
  TempDir dir;
  auto archive = zip_export_entries({});
  ASSERT_TRUE(archive) << archive.error().message;
  dir.write("none.zip", *archive);
  EXPECT_EQ(inspect(dir, "none.zip"), "");
}

}  // namespace
}  // namespace qvl::core
