/*
 * Tests the vault's file-writing outputs: image copies into a note's assets folder, binary files,
 * private print pages in the cache folder, and ZIP archives. They are called both directly and
 * through the command registry the page uses. Results are checked on disk through names_in,
 * mode_of and read_all. ZIP archives are checked by running python3's zipfile module over them
 * through run(). PrintPagesTest points XDG_CACHE_HOME at its temporary folder and restores the old
 * value after each test.
 */
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/binary_file.h"
#include "commands/command_dispatcher.h"
#include "file_facts.h"
#include "vault/image_copy.h"
#include "page_command_call.h"
#include "vault/print_pages.h"
#include "temp_dir.h"
#include "vault/vault_commands.h"
#include "vault/zip_archive.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;
using testing::mode_of;
using testing::names_in;
using testing::read_all;

// Runs a shell command and returns its standard output. A nonzero exit status fails the test, but
// the output read so far is still returned.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  // If popen cannot start the command, the result is an empty string.
  if (!pipe) return out;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

TEST(CopyImageToVault, NamesCopiesInTheNotesAssetsFolderAndNeverReplaces) {
  testing::TempDir dir;
  dir.write("vault/a/assets/Photo.jpg", "old");
  auto source = dir.write("in/Photo.JPEG", "jpeg bytes");
  std::string vault = (dir / "vault").native();

  // The assets folder sits beside the note a/b.md. Photo.jpg already exists there, so the first
  // copy becomes Photo-1.jpg with the extension .JPEG written as .jpg, and the second becomes
  // Photo-2.jpg.
  EXPECT_EQ(copy_image_to_vault(vault, source.native(), "a/b.md"), "assets/Photo-1.jpg");
  EXPECT_EQ(copy_image_to_vault(vault, source.native(), "a/b.md"), "assets/Photo-2.jpg");
  EXPECT_EQ(read_all(dir / "vault/a/assets/Photo.jpg"), "old");
  EXPECT_EQ(read_all(dir / "vault/a/assets/Photo-2.jpg"), "jpeg bytes");
  // top.md lies at the vault root, where the assets folder is still empty, so the copy takes the
  // plain name.
  EXPECT_EQ(copy_image_to_vault(vault, source.native(), "top.md"), "assets/Photo.jpg");
  // A leading slash is read from the vault root, so this copy goes to the same folder as top.md
  // and takes the -1 suffix.
  EXPECT_EQ(copy_image_to_vault(vault, source.native(), "/x.md"), "assets/Photo-1.jpg");
  auto odd = dir.write("in/a:b*" + std::string(50, 'n') + ".png", "png");
  // The characters ':' and '*' are dropped, and "ab" followed by 50 n's is cut to 40 characters
  // before ".png".
  EXPECT_EQ(copy_image_to_vault(vault, odd.native(), "top.md"), "assets/ab" + std::string(38, 'n') + ".png");
  // Only finished copies are left: no temporary name survives.
  EXPECT_EQ(names_in(dir / "vault/a/assets"),
            (std::vector<std::string>{"Photo-1.jpg", "Photo-2.jpg", "Photo.jpg"}));
}

TEST(CopyImageToVault, RefusesWhatIsNoImageAndPlacesOutsideTheVault) {
  testing::TempDir dir;
  fs::create_directories(dir / "vault");
  std::string vault = (dir / "vault").native();
  auto plain = dir.write("in/scan", "x");
  auto tiff = dir.write("in/scan.tiff", "x");
  auto png = dir.write("in/p.png", "x");
  ASSERT_EQ(::mkfifo((dir / "in/pipe.png").c_str(), 0600), 0);
  fs::create_directories(dir / "in/folder.png");
  // Each tuple holds the source, the note and the fault. A folder, a FIFO and a missing file are
  // all reported as a missing image. A note path climbing out of the vault is refused even though
  // its source is a valid PNG.
  for (auto [source, note, expected] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {plain.native(), "n.md", "不支持的图片格式"},
           {tiff.native(), "n.md", "不支持的图片格式"},
           {(dir / "in/folder.png").native(), "n.md", "图片不存在: " + (dir / "in/folder.png").native()},
           {(dir / "in/pipe.png").native(), "n.md", "图片不存在: " + (dir / "in/pipe.png").native()},
           {(dir / "in/none.png").native(), "n.md", "图片不存在: " + (dir / "in/none.png").native()},
           {png.native(), "../../../x/n.md", "不允许操作笔记目录外的文件"}}) {
    auto copied = copy_image_to_vault(vault, source, note);
    ASSERT_FALSE(copied) << source << " " << note;
    EXPECT_EQ(core::fault_to_string(copied.error()), expected);
  }
  // Nothing was created at the folder the climbing note path points to.
  EXPECT_FALSE(fs::exists(dir / "x")) << "nothing was written outside the vault";
  EXPECT_TRUE(names_in(dir / "vault").empty());
}

TEST(WriteBinaryFile, MakesFoldersAndReplacesWholeKeepingTheMode) {
  testing::TempDir dir;
  fs::path deep = dir / "a/b/c.bin";
  // Empty data still creates the file and every missing parent folder.
  ASSERT_TRUE(write_binary_file(deep.native(), {}));
  EXPECT_EQ(read_all(deep), "");
  ASSERT_EQ(::chmod(deep.c_str(), 0640), 0);
  // Replacing the whole file keeps the mode 0640 that was set before.
  ASSERT_TRUE(write_binary_file(deep.native(), {0, 1, 255}));
  EXPECT_EQ(read_all(deep), std::string("\0\1\xff", 3));
  EXPECT_EQ(mode_of(deep), 0640u);
  // Only the finished file remains, with no temporary name beside it.
  EXPECT_EQ(names_in(dir / "a/b"), std::vector<std::string>{"c.bin"});

  // A folder in the way: the failure names the system's text and leaves the folder.
  fs::create_directories(dir / "taken");
  // A folder at the target path is refused, and the fault text starts with the write-failure
  // prefix.
  auto refused = write_binary_file((dir / "taken").native(), {1});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::fault_to_string(refused.error()).starts_with("写入失败: ")) << core::fault_to_string(refused.error());
}

class PrintPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is saved so TearDown can restore it, or unset the variable if it was not set
    // before.
    const char* old = std::getenv("XDG_CACHE_HOME");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) ::setenv("XDG_CACHE_HOME", saved_->c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
  }
  testing::TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(PrintPagesTest, PrivatePagesNamedByTheMillisecondNeverReplacedOldOnesRemoved) {
  using namespace std::chrono;
  // The fixed instant is 1,700,000,000,123 ms, so the first page is named
  // print-1700000000123.html.
  auto now = system_clock::time_point(milliseconds(1'700'000'000'123));
  fs::path folder = dir_ / "cache/com.pellow.quorvel/print";

  auto first = write_temp_print_html(CacheFolder::of_user(), "<p>一</p>", now);
  ASSERT_TRUE(first) << core::fault_to_string(first.error());
  EXPECT_EQ(*first, (folder / "print-1700000000123.html").native());
  // A second page in the same millisecond does not replace the first. It gets the suffix -1.
  auto same_ms = write_temp_print_html(CacheFolder::of_user(), "<p>二</p>", now);
  ASSERT_TRUE(same_ms) << core::fault_to_string(same_ms.error());
  EXPECT_EQ(*same_ms, (folder / "print-1700000000123-1.html").native());
  EXPECT_EQ(read_all(*first), "<p>一</p>");
  // The app folder and the print folder are mode 0700, and each page is mode 0600.
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(dir_ / "cache/com.pellow.quorvel"), 0700u);
  EXPECT_EQ(mode_of(*first), 0600u);
  EXPECT_EQ(mode_of(*same_ms), 0600u);

  // Pages last touched two days ago are gone once the next one is written.
  struct timeval two_days_ago[2] = {{::time(nullptr) - 48 * 3600, 0}, {::time(nullptr) - 48 * 3600, 0}};
  // Both pages are back-dated by 48 hours so the next write removes them as old.
  ASSERT_EQ(::utimes(first->c_str(), two_days_ago), 0);
  ASSERT_EQ(::utimes(same_ms->c_str(), two_days_ago), 0);
  dir_.write("keep.txt", "");
  auto later = write_temp_print_html(CacheFolder::of_user(), "<p>三</p>", system_clock::now());
  ASSERT_TRUE(later) << core::fault_to_string(later.error());
  // Only the newest page is left in the print folder.
  EXPECT_EQ(names_in(folder), std::vector<std::string>{fs::path(*later).filename().string()});
}

// The page's print pages go to the cache folder and are named by the clock the
// registration was handed.
TEST_F(PrintPagesTest, ThePagesPrintPageIsNamedByTheRegisteredClock) {
  CommandRegistry registry;
  const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123));
  fs::path cache = dir_ / "own-cache";
  // The registration receives its own cache folder and a clock that always returns the fixed
  // instant. The page command therefore writes under that folder, named by that instant.
  ASSERT_TRUE(register_vault_commands(registry, std::nullopt, CacheFolder(cache), [now] { return now; }));
  CommandReply page = call_page_command(registry, "write_temp_print_html", {{"content", "<p/>"}});
  ASSERT_TRUE(page.ok) << page.json;
  EXPECT_EQ(core::Json::parse(page.json).get<std::string>(), (cache / "print/print-1700000000123.html").native());
  // The cache folder handed in is created with mode 0700.
  EXPECT_EQ(mode_of(cache), 0700u);
}

TEST_F(PrintPagesTest, AFolderThatIsNotOursIsRefused) {
  fs::create_directories(dir_ / "cache/com.pellow.quorvel");
  // An existing app folder with mode 0755 is refused instead of being used.
  ASSERT_EQ(::chmod((dir_ / "cache/com.pellow.quorvel").c_str(), 0755), 0);
  auto refused = write_temp_print_html(CacheFolder::of_user(), "<p/>", std::chrono::system_clock::now());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(core::fault_to_string(refused.error()).starts_with("创建临时目录失败: ")) << core::fault_to_string(refused.error());
}

// Every entry as Python's zipfile sees it: name, method, date, Unix mode, UTF-8 flag,
// bytes, after it has checked every checksum.
std::string list_zip(const fs::path& archive, const testing::TempDir& dir) {
  // The script asserts that testzip finds no bad checksum. It then prints each entry as
  // name|method|date|octal Unix mode|UTF-8 flag|bytes. The Unix mode is the high 16 bits of
  // external_attr, and flag bit 0x800 marks a UTF-8 name.
  auto script = dir.write("list.py",
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "assert z.testzip() is None\n"
                          "for i in z.infolist():\n"
                          "    print('%s|%d|%04d-%02d-%02d %02d:%02d:%02d|%o|%s|%r' % ((i.filename, i.compress_type) +\n"
                          "          i.date_time + (i.external_attr >> 16, 'utf8' if i.flag_bits & 0x800 else 'plain',\n"
                          "          z.read(i))))\n");
  // Both paths are wrapped in single quotes for the shell.
  return run("python3 '" + script.native() + "' '" + archive.native() + "'");
}

TEST(WriteZipArchive, EntriesInOrderDeflatedDated1980Mode644WithUtf8Names) {
  testing::TempDir dir;
  auto file = dir.write("in/图.png", "png bytes");
  dir.write("in/spaces.txt", "from the file");
  // The zip path is trimmed. A disk path wins over text, so "ignored" is never used. A blank zip
  // path skips its entry, a blank disk path falls back to the text, and an entry with neither
  // becomes empty.
  std::vector<ZipArchiveEntry> entries = {
      {" notes/日记.md ", std::nullopt, "# 日记\n"},
      {"b.txt", file.native(), "ignored"},
      {"   ", std::nullopt, "skipped"},
      {"c.txt", "  ", "text when the path is blank"},
      {"empty.txt", std::nullopt, std::nullopt},
  };
  fs::path dest = dir / "out/new/a.zip";
  ASSERT_TRUE(write_zip_archive(dest.native(), entries));
  const std::string date = "1980-01-01 00:00:00";
  // Every entry uses method 8 (deflate), the date 1980-01-01, and mode 100644. Only the name with
  // non-ASCII characters carries the UTF-8 flag.
  EXPECT_EQ(list_zip(dest, dir),
            "notes/日记.md|8|" + date + "|100644|utf8|b'# \\xe6\\x97\\xa5\\xe8\\xae\\xb0\\n'\n" +
                "b.txt|8|" + date + "|100644|plain|b'png bytes'\n" +
                "c.txt|8|" + date + "|100644|plain|b'text when the path is blank'\n" +
                "empty.txt|8|" + date + "|100644|plain|b''\n");
  EXPECT_EQ(names_in(dir / "out/new"), std::vector<std::string>{"a.zip"});

  fs::path blank = dir / "blank.zip";
  // An entry with an empty name is skipped, which leaves a valid archive with no entries. This
  // differs from the empty list below, which is refused.
  ASSERT_TRUE(write_zip_archive(blank.native(), {{"", std::nullopt, "x"}}));
  EXPECT_EQ(list_zip(blank, dir), "");
}

TEST(WriteZipArchive, EntryNamesNeverLeaveTheFolderTheyAreUnpackedInto) {
  testing::TempDir dir;
  fs::path dest = dir / "climb.zip";
  // Backslashes, ".." components, absolute paths, doubled slashes, "./" and a trailing slash are
  // refused. The whole archive is refused with them, so the destination is never created.
  for (std::string name : {"..\\..\\..\\evil.png", "a\\b.png", "../evil.png", "img/../../evil.png", "/etc/evil.png",
                           "a//b.png", "./a.png", "img/"}) {
    auto refused = write_zip_archive(dest.native(), {{"note.md", std::nullopt, "正文"}, {name, std::nullopt, "png"}});
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(core::fault_to_string(refused.error()), "ZIP 条目名无效: " + name);
    EXPECT_FALSE(fs::exists(dest)) << name;
  }
  // ".." inside a longer component is an ordinary name and is accepted.
  ASSERT_TRUE(write_zip_archive(dest.native(), {{"note.md", std::nullopt, "x"}, {"img/..a..png", std::nullopt, "png"}}));
  EXPECT_NE(list_zip(dest, dir).find("img/..a..png|"), std::string::npos);
}

TEST(WriteZipArchive, AFailureLeavesTheDestinationAsItWas) {
  testing::TempDir dir;
  fs::path fresh = dir / "fresh.zip";
  // " a/b.md" trims to the same name as the second entry, so the duplicate fails and no archive
  // appears.
  auto duplicate = write_zip_archive(fresh.native(), {{" a/b.md", std::nullopt, "1"}, {"a/b.md", std::nullopt, "2"}});
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(core::fault_to_string(duplicate.error()), "写入 ZIP 条目失败 (a/b.md): File already exists");
  EXPECT_FALSE(fs::exists(fresh));

  auto existing = dir.write("old.zip", "the earlier archive");
  // A missing disk file fails the write, and the existing archive keeps its old bytes.
  auto missing = write_zip_archive(existing.native(), {{"x.md", (dir / "none.md").native(), std::nullopt}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(core::fault_to_string(missing.error()), "读取文件失败 (" + (dir / "none.md").native() + "): No such file or directory (os error 2)");
  EXPECT_EQ(read_all(existing), "the earlier archive");
  // No temporary file is left beside the old archive.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"old.zip"}));

  // An empty entry list is refused outright.
  auto none = write_zip_archive(fresh.native(), {});
  ASSERT_FALSE(none);
  EXPECT_EQ(core::fault_to_string(none.error()), "ZIP 中没有可打包的文件");
}

TEST(ReadZipArchiveEntry, ObjectsAndThreeValueArrays) {
  // The object form ignores unknown fields and reads a null diskPath as absent. The array form
  // needs exactly three elements. Type and shape errors come back as text.
  for (auto [text, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"({"zipPath":"a.md","diskPath":null,"other":1})", "a.md||-"},
           {R"(["a.md","/x",null])", "a.md|/x|-"},
           {R"(["a.md",null,"t"])", "a.md||t"},
           {R"({"diskPath":"/x"})", "missing field `zipPath`"},
           {R"(["a.md"])", "invalid length 1, expected struct ZipArchiveEntry with 3 elements"},
           {R"({"zipPath":"a.md","textContent":5})", "invalid type: integer `5`, expected a string"}}) {
    auto read = read_zip_archive_entry(core::Json::parse(text));
    std::string got;
    if (read) {
      const ZipArchiveEntry& entry = *read;
      // "-" stands for absent text, so an empty string and a missing one can be told apart.
      got = entry.zip_path + "|" + entry.disk_path.value_or("") + "|" + entry.text_content.value_or("-");
    } else {
      got = read.error();
    }
    EXPECT_EQ(got, expected) << text;
  }
}

// The page's calls through the real registry, decoder and bodies (print pages into the
// fixture's cache folder).
TEST_F(PrintPagesTest, ThePageReachesEachFileOutputBodyWithItsArgumentKeys) {
  CommandRegistry registry;
  // Print pages go to the user's cache folder, which the fixture has redirected, and are named by
  // the real clock.
  ASSERT_TRUE(register_vault_commands(registry, std::nullopt, CacheFolder::of_user(), system_wall_clock()));
  auto call = [&](std::string name, core::Json payload) {
    return call_page_command(registry, std::move(name), std::move(payload));
  };
  testing::TempDir dir;
  fs::create_directories(dir / "v");
  auto image = dir.write("in/p.png", "png");
  std::string zip = (dir / "out.zip").native();

  EXPECT_EQ(call("copy_image_to_vault",
                 {{"vaultPath", (dir / "v").native()}, {"sourcePath", image.native()}, {"noteRelative", "a/n.md"}}),
            success_reply("\"assets/p.png\""));
  // Data sent as a JSON array of numbers is written as bytes, here "hi".
  EXPECT_EQ(call("write_binary_file", {{"path", (dir / "b.bin").native()}, {"data", core::Json::parse("[104,105]")}}), success_reply("null"));
  EXPECT_EQ(read_all(dir / "b.bin"), "hi");
  // The bytes the page sends beside its arguments, whole: every byte value, NUL included.
  std::string every_value(3 * 256 + 1, '\0');
  // There are 769 bytes, each i*7 wrapped to a byte. Because 7 is odd, every run of 256 covers all
  // byte values, starting at NUL for i = 0.
  for (std::size_t i = 0; i < every_value.size(); ++i) every_value[i] = static_cast<char>(i * 7);
  std::vector<std::uint8_t> sent(every_value.begin(), every_value.end());
  // The same bytes are sent as a JSON binary value and must arrive unchanged.
  EXPECT_EQ(call("write_binary_file", {{"path", (dir / "c.bin").native()}, {"data", core::Json::binary(std::move(sent))}}),
            success_reply("null"));
  EXPECT_EQ(read_all(dir / "c.bin"), every_value);
  // The entries mix the three-element array form with the object form that leaves out diskPath.
  EXPECT_EQ(call("write_zip_archive",
                 {{"destPath", zip}, {"entries", {{"a.md", nullptr, "A"}, {{"zipPath", "b.md"}, {"textContent", "B"}}}}}),
            success_reply("null"));
  EXPECT_NE(list_zip(zip, dir).find("b.md|8|"), std::string::npos);
  // A two-element array is refused, and the fault names both the argument and the command.
  EXPECT_EQ(call("write_zip_archive", {{"destPath", zip}, {"entries", core::Json::array({core::Json::array({"a.md", nullptr})})}}),
            failure_reply("invalid args `entries` for command `write_zip_archive`: invalid length 2, expected struct "
                          "ZipArchiveEntry with 3 elements"));
  CommandReply page = call("write_temp_print_html", {{"content", "<p/>"}});
  ASSERT_TRUE(page.ok) << page.json;
  std::string path = core::Json::parse(page.json).get<std::string>();
  // Only the prefix is checked, because the page name comes from the real clock.
  EXPECT_TRUE(path.starts_with((dir_ / "cache/com.pellow.quorvel/print/print-").native())) << path;
  EXPECT_EQ(read_all(path), "<p/>");
}

}  // namespace
}  // namespace qvl::app
