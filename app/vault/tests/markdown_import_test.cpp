#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vault/external_sync.h"
#include "file_facts.h"
#include "image_fixtures.h"
#include "vault/import_commands.h"
#include "vault/image_copy.h"
#include "vault/in_flight_imports.h"
#include "vault/markdown_import.h"
#include "page_command_call.h"
#include "temp_dir.h"
#include "vault/vault_guards.h"
#include "vault/vault_commands.h"

namespace qvl::app {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::read_all;

constexpr std::string_view kPreamble = "\xEF\xBB\xBF<!-- one -->\n  <!-- two -->\n---\ntitle: Src\n---\n\n";

// An outside folder "out" with src.md and the files its references name, beside an empty
// vault "v". Among the references: a remote, an inline, a missing one, a FIFO and a text
// file that carry image names, and file:// URIs of this host and of another.
struct ImportFixture {
  testing::TempDir dir;
  fs::path vault = dir / "v";
  fs::path source;
  CommandRegistry registry;

  ImportFixture() {
    fs::create_directories(vault);
    dir.write("out/pics/a b.png", testing::images::png(3, 2));
    dir.write("out/photo.PNG", testing::images::png(2, 2));
    dir.write("out/x.jpeg", testing::images::jpeg(4, 4));
    dir.write("out/pics/u v.gif", testing::images::gif(2, 2, {{2, 2}}));
    dir.write("out/fake.png", "not an image");
    EXPECT_EQ(::mkfifo((dir / "out/fifo.png").c_str(), 0600), 0);
    source = dir.write("out/src.md", std::string(kPreamble) + body_with("file://" + (dir / "out/pics").native()));
    EXPECT_TRUE(register_import_commands(registry, std::nullopt));
    EXPECT_TRUE(register_vault_commands(registry, std::nullopt, CacheFolder::of_user(), system_wall_clock()));
  }

  static std::string body_with(const std::string& pics_uri) {
    return "# Src\n\n![p](pics/a%20b.png)\n![[photo.PNG]]\n<IMG SRC='x.jpeg' alt='x.jpeg'>\n"
           "![u](" + pics_uri + "/u%20v.gif) ![h](file://elsewhere/x.jpeg)\n"
           "![r](https://example.com/r.png) ![d](data:image/png;base64,AAAA) ![m](missing.png)\n"
           "![f](fifo.png) ![t](fake.png)\n";
  }

  // The body the note gets: Markdown targets percent-encoded where a space would end them.
  static std::string expected_note() {
    return "# Src\n\n![p](assets/a%20b.png)\n![assets/photo.png](assets/photo.png)\n"
           "<IMG SRC='assets/x.jpg' alt='assets/x.jpg'>\n![u](assets/u%20v.gif) ![h](file://elsewhere/x.jpeg)\n"
           "![r](https://example.com/r.png) ![d](data:image/png;base64,AAAA) ![m](missing.png)\n"
           "![f](fifo.png) ![t](fake.png)\n";
  }

  CommandReply import() {
    return call_page_command(registry, "import_external_markdown",
                             {{"vaultPath", vault.native()}, {"sourcePath", source.native()}});
  }
};

TEST(ImportExternalMarkdown, CleansCopiesImagesLinksAndReimportsOntoTheSameNote) {
  ImportFixture f;
  const std::string note = (f.vault / "src.md").native();

  ASSERT_EQ(f.import(), success_reply(core::Json(note).dump()));
  EXPECT_EQ(read_all(note), ImportFixture::expected_note());
  EXPECT_EQ(names_in(f.vault / "assets"), (std::vector<std::string>{"a b.png", "photo.png", "u v.gif", "x.jpg"}));
  EXPECT_EQ(read_all(f.vault / "assets/x.jpg"), read_all(f.dir / "out/x.jpeg"));
  EXPECT_EQ(load_external_sync(f.vault.native()), (ExternalSyncLinks{{"src.md", f.source.native()}}));

  // Imported again: the same note, and the copies made the first time serve again.
  ASSERT_EQ(f.import(), success_reply(core::Json(note).dump()));
  EXPECT_EQ(read_all(note), ImportFixture::expected_note());
  EXPECT_EQ(names_in(f.vault / "assets"), (std::vector<std::string>{"a b.png", "photo.png", "u v.gif", "x.jpg"}));
  // No second note, no temporary file left beside the note.
  EXPECT_EQ(names_in(f.vault), (std::vector<std::string>{".quorvel-external-sync.json", "assets", "src.md"}));
}

TEST(ImportExternalMarkdown, APageSaveWritesThePreambleAndWorkingImagesBack) {
  ImportFixture f;
  const std::string note = (f.vault / "src.md").native();
  ASSERT_TRUE(f.import().ok);
  // Without the agent state no configuration folder remembers the link: each save carries
  // the person's consent to the outside file, as the page sends it.
  auto save = [&](const std::string& content) {
    return call_page_command(f.registry, "write_file",
                             {{"path", note}, {"content", content}, {"vaultPath", f.vault.native()},
                              {"allowedSyncTarget", f.source.native()}})
        .ok;
  };

  const std::string edited = ImportFixture::expected_note() + "\nmore\n";
  ASSERT_TRUE(save(edited));
  EXPECT_EQ(read_all(note), edited);
  const std::string outside = read_all(f.source);
  EXPECT_EQ(outside,
            std::string(kPreamble) +
                "# Src\n\n![p](../v/assets/a%20b.png)\n![assets/photo.png](../v/assets/photo.png)\n"
                "<IMG SRC='../v/assets/x.jpg' alt='../v/assets/x.jpg'>\n![u](../v/assets/u%20v.gif) "
                "![h](file://elsewhere/x.jpeg)\n"
                "![r](https://example.com/r.png) ![d](data:image/png;base64,AAAA) ![m](missing.png)\n"
                "![f](fifo.png) ![t](fake.png)\n\nmore\n");
  EXPECT_TRUE(fs::is_regular_file(f.dir / "out/../v/assets/a b.png"));

  // The preamble is the outside file's as it is at the save, and a note that brings its
  // own keeps that one alone.
  f.dir.write("out/src.md", "---\nchanged: 1\n---\nold");
  ASSERT_TRUE(save("![m](missing.png)"));
  EXPECT_EQ(read_all(f.source), "---\nchanged: 1\n---\n![m](missing.png)");
  ASSERT_TRUE(save("\n\nx"));
  EXPECT_EQ(read_all(f.source), "---\nchanged: 1\n---\n\n\nx");
  // Saved again: the blank lines are the note's, and do not pile up.
  ASSERT_TRUE(save("\n\nx"));
  EXPECT_EQ(read_all(f.source), "---\nchanged: 1\n---\n\n\nx");
  ASSERT_TRUE(save("---\nmine: 2\n---\nx"));
  EXPECT_EQ(read_all(f.source), "---\nmine: 2\n---\nx");
}

// However a picture is referenced, it is copied once; a file of the same name holding other
// bytes is never taken for it.
TEST(ImportExternalMarkdown, CopiesEachPictureOnce) {
  ImportFixture f;
  f.dir.write("v/assets/a b.png", testing::images::png(1, 1));
  f.dir.write("out/many.md",
              "![a](pics/a b.png) ![b]( pics/a b.png ) ![c](pics/a%20b.png) ![d](<pics/a b.png>)\n"
              "<img src=\"pics/a b.png\"> <img data-src='\"pics/a b.png\"'>\n");
  auto note = import_external_markdown(std::nullopt, f.vault.native(), (f.dir / "out/many.md").native(), "");
  ASSERT_TRUE(note) << core::fault_to_string(note.error());
  EXPECT_EQ(read_all(*note),
            "![a](assets/a%20b-1.png) ![b](assets/a%20b-1.png) ![c](assets/a%20b-1.png) ![d](assets/a%20b-1.png)\n"
            "<img src=\"assets/a b-1.png\"> <img data-src='assets/a b-1.png'>\n");
  EXPECT_EQ(names_in(f.vault / "assets"), (std::vector<std::string>{"a b-1.png", "a b.png"}));
}

// A picture larger than the vault's limit for assistants' images is the person's own: the
// import copies it, as copy_image_to_vault copies it when it is dropped on a note.
TEST(ImportExternalMarkdown, ALargeValidImageIsCopiedAsADroppedOneIs) {
  ImportFixture f;
  const std::string big = testing::images::png(2700, 2700, {.compression_level = 0});
  ASSERT_GT(big.size(), std::size_t{21} * 1000 * 1000);
  f.dir.write("out/big.png", big);
  f.dir.write("out/big.md", "![b](big.png)\n");
  auto note = import_external_markdown(std::nullopt, f.vault.native(), (f.dir / "out/big.md").native(), "");
  ASSERT_TRUE(note) << core::fault_to_string(note.error());
  EXPECT_EQ(read_all(*note), "![b](assets/big.png)\n");
  EXPECT_EQ(read_all(f.vault / "assets/big.png"), big);
  EXPECT_EQ(copy_image_to_vault(f.vault.native(), (f.dir / "out/big.png").native(), "n.md"), "assets/big-1.png");
}

// The assets folder is judged by the vault guards: one that is a link leading out of the
// vault takes no copy, and the note keeps its references.
TEST(ImportExternalMarkdown, AnAssetsFolderLeadingOutOfTheVaultTakesNothing) {
  ImportFixture f;
  fs::create_directories(f.vault / "sub");
  fs::create_directories(f.dir / "elsewhere");
  fs::create_directory_symlink(f.dir / "elsewhere", f.vault / "sub/assets");
  CommandReply reply = call_page_command(
      f.registry, "import_external_markdown",
      {{"vaultPath", f.vault.native()}, {"sourcePath", f.source.native()}, {"targetFolderRelative", "sub"}});
  ASSERT_EQ(reply, success_reply(core::Json((f.vault / "sub/src.md").native()).dump()));
  EXPECT_EQ(read_all(f.vault / "sub/src.md"), ImportFixture::body_with("file://" + (f.dir / "out/pics").native()));
  EXPECT_TRUE(names_in(f.dir / "elsewhere").empty());
  auto other = f.dir.write("out/other.md", "x");
  auto outside = import_external_markdown(std::nullopt, f.vault.native(), other.native(), "../x");
  EXPECT_EQ(outside, std::unexpected(core::text_fault(kOutsideVault)));
  EXPECT_FALSE(fs::exists(f.dir / "x"));
}

TEST(ImportExternalMarkdown, RefusesWhatIsNoOutsideMarkdownFile) {
  ImportFixture f;
  const fs::path inside = f.dir.write("v/notes/in.md", "# in");
  const fs::path capital = f.dir.write("out/Cap.MD", "x");
  f.dir.write("out/t.txt", "x");
  fs::create_directories(f.dir / "out/d.md");
  ASSERT_EQ(::mkfifo((f.dir / "out/pipe.md").c_str(), 0644), 0);
  const std::string vault = f.vault.native();
  for (auto [source, expected] : std::vector<std::pair<std::string, std::string>>{
           {(f.dir / "v/notes/../notes/in.md").native(), inside.native()},
           {capital.native(), (f.vault / "Cap.md").native()},
           {(f.dir / "out/t.txt").native(), "只能导入 Markdown 文件"},
           {(f.dir / "out/d.md").native(), "文件不存在: " + (f.dir / "out/d.md").native()},
           {(f.dir / "out/none.md").native(), "源文件无效: No such file or directory (os error 2)"},
           {(f.dir / "out/pipe.md").native(), "源文件无效: " + (f.dir / "out/pipe.md").native() + " 不是普通文件"},
       }) {
    auto answer = import_external_markdown(std::nullopt, vault, source, std::nullopt);
    EXPECT_EQ(answer ? *answer : core::fault_to_string(answer.error()), expected) << source;
  }
  // The in-vault source recorded nothing: the one link is the capital file's.
  EXPECT_EQ(load_external_sync(vault), (ExternalSyncLinks{{"Cap.md", capital.native()}}));
}

TEST(ImportExternalMarkdown, RefusesWhatTheEditorCouldNotHold) {
  ImportFixture f;
  const fs::path huge = f.dir.write("out/巨大.md", "");
  fs::resize_file(huge, std::uintmax_t(600) << 20);  // 600 MB of NUL bytes, sparse
  const fs::path binary = f.dir.write("out/二进制.md", std::string("# 标题\0\x01", 9));
  for (auto [source, expected] : std::vector<std::pair<fs::path, std::string>>{
           {huge, "无法导入：文件过大（超过 32 MB），编辑器无法容纳"},
           {binary, "无法导入：文件不是文本（含有空字节）"}}) {
    auto answer = import_external_markdown(std::nullopt, f.vault.native(), source.native(), std::nullopt);
    EXPECT_EQ(answer ? *answer : core::fault_to_string(answer.error()), expected) << source;
  }
  EXPECT_EQ(names_in(f.vault), std::vector<std::string>{});
}

TEST(ImportExternalMarkdown, AnotherImportOfTheSameSourceIsAwaitedBoundedly) {
  ImportFixture f;
  const std::string vault = f.vault.native();
  const std::string key = import_key(vault, f.source);
  ASSERT_TRUE(in_flight_imports().try_add(key));

  auto refused = import_external_markdown(std::nullopt, vault, f.source.native(), std::nullopt,
                                          ImportWait{std::chrono::milliseconds(0), std::chrono::milliseconds(1)});
  EXPECT_EQ(refused, std::unexpected(core::text_fault(kImportLockUnavailable)));
  EXPECT_TRUE(in_flight_imports().holds(key));

  // Once the running import has recorded its note, a waiting one answers that note.
  f.dir.write("v/first.md", "first");
  ASSERT_TRUE(save_external_sync(vault, {{"first.md", f.source.native()}}));
  auto answered = import_external_markdown(std::nullopt, vault, f.source.native(), std::nullopt);
  EXPECT_EQ(answered, (f.vault / "first.md").native());
  EXPECT_FALSE(in_flight_imports().holds(key));
  EXPECT_EQ(read_all(f.vault / "first.md"), "first");
}

}  // namespace
}  // namespace qvl::app
