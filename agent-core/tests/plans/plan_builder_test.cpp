/*
 * Tests building a plan from a list of JSON actions through the PlanVault fixture, whose build
 * call returns a Plan or a Fault. A Plan lists file changes as before and after bytes sorted by
 * path, plus the folders to create, the moves and the observed revisions. The failure table fixes
 * both the fault of each action and the order of its checks. The other tests cover the action
 * limit, access rights, the bytes each action yields, path normalisation, moves, folders, images
 * and file-name limits.
 */
#include "plans/plan_builder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/base64.h"
#include "image_fixtures.h"
#include "plans/note_revision.h"
#include "plan_vault_fixture.h"

namespace qvl::core {
namespace {

using testing::change_paths;
using testing::find_change;
using testing::PlanVault;
using testing::side_bytes;

// Shared by the rows whose path or destination leaves the vault.
constexpr std::string_view kOutsideVault = "仅允许笔记库内相对路径，不允许 .. 或设备路径";

// A 4 by 3 PNG from the image fixtures, which the builder recognises as an image.
std::string png_bytes() { return testing::images::png(4, 3); }

// The failures of every action, each case failing at one step while every step before it
// passes, so that the table also pins down the order in which the steps are checked.
TEST(BuildPlan, RefusesEachActionAtTheStepThatFails) {
  PlanVault v;
  v.write("a.md", "# A\n\nhello hello world\n");
  v.write("sub/b.md", "b\n");
  // Bytes that are not UTF-8, for the encoding check.
  v.write("bad.md", "\xff\xfe");
  std::filesystem::create_directories(v.vault().path() / "dir");
  // Entries where a note could be that are not regular notes: a folder named dir.md, a FIFO and a
  // symlink to a.md.
  std::filesystem::create_directories(v.vault().path() / "dir.md");
  ASSERT_EQ(::mkfifo((v.vault().path() / "fifo.md").c_str(), 0600), 0);
  std::filesystem::create_symlink("a.md", v.vault().path() / "link.md");
  // Outside the vault, images/ gets a folder, a text file with a .png name and an oversized file.
  // elsewhere/ holds a real PNG that the grant does not cover.
  std::filesystem::create_directories(v.root() / "images" / "folder");
  v.write_outside("images/text.png", "hello");
  v.write_outside("elsewhere/pic.png", png_bytes());
  auto big = v.write_outside("images/big.png", "");
  // 20971521 bytes is 20 MiB plus one byte, just over the limit the message names.
  std::filesystem::resize_file(big, 20971521);
  const std::string a = v.revision("a.md");
  const std::string bad = v.revision("bad.md");
  // Fills in the path and a current revision, so the action passes those checks and fails only at
  // the step its row is about.
  auto on_a = [&](Json action) {
    action["path"] = "a.md";
    action["expectedRevision"] = a;
    return action;
  };

  struct Case {
    std::string name;
    std::vector<Json> actions;
    std::string code;
    std::string message;
  };
  // Each row passes every check before the one it fails, so the table also fixes their order. For
  // append_note the order is missing note, missing revision, stale revision, then bytes that are
  // not UTF-8. The repeated-note rows show that a.md and A.md, n/./x.md and n//x.md, and NEW.md
  // and new.md each count as one note within a plan. delete_note still has its note looked up and
  // its revision required before it is refused as unknown.
  const std::vector<Case> cases = {
      {"no action", {}, "INVALID_ARGUMENT", std::string(kPlanSizeMessage)},
      {"action missing", {Json{{"path", "n.md"}}}, "INVALID_ARGUMENT", "缺少 action"},
      {"action not an object", {Json(5)}, "INVALID_ARGUMENT", "缺少 action"},
      {"null headingId on a folder",
       {Json{{"action", "create_folder"}, {"path", "x"}, {"headingId", nullptr}}},
       "INVALID_ARGUMENT",
       "headingId 必须使用读取返回的字符串定位标识"},
      {"path missing", {Json{{"action", "create_note"}}}, "INVALID_ARGUMENT", "缺少 path"},
      {"path leaves the vault", {Json{{"action", "create_note"}, {"path", "../x.md"}}}, "INVALID_PATH",
       std::string(kOutsideVault)},
      {"folder exists", {Json{{"action", "create_folder"}, {"path", "dir"}}}, "TARGET_EXISTS", "分类已存在"},
      {"folder over a file", {Json{{"action", "create_folder"}, {"path", "a.md"}}}, "TARGET_EXISTS", "分类已存在"},
      {"not a note", {Json{{"action", "create_note"}, {"path", "x.txt"}, {"content", ""}}}, "INVALID_PATH",
       "笔记必须使用 .md 扩展名"},
      {"same note twice, other case",
       {on_a({{"action", "append_note"}, {"content", "x"}}),
        Json{{"action", "patch_note"}, {"path", "A.md"}, {"oldText", "x"}, {"newText", ""}}},
       "INVALID_PLAN",
       std::string(kRepeatedNoteMessage)},
      {"same note twice, two spellings",
       {Json{{"action", "create_note"}, {"path", "n/./x.md"}, {"content", ""}},
        Json{{"action", "create_note"}, {"path", "n//x.md"}, {"content", ""}}},
       "INVALID_PLAN",
       std::string(kRepeatedNoteMessage)},
      {"note is a folder", {Json{{"action", "create_note"}, {"path", "dir.md"}, {"content", ""}}}, "IO_ERROR",
       "Is a directory (os error 21)"},
      {"note is a FIFO", {Json{{"action", "create_note"}, {"path", "fifo.md"}, {"content", ""}}}, "INVALID_PATH",
       "笔记不是普通文件"},
      // Its revision reads through the link, but a write would replace the link itself.
      {"note is a link", {Json{{"action", "append_note"}, {"path", "link.md"}, {"content", "x"},
                               {"expectedRevision", v.revision("link.md")}}},
       "INVALID_PATH", "笔记是符号链接，不能写入"},
      {"create over a note", {Json{{"action", "create_note"}, {"path", "a.md"}, {"content", ""}}}, "TARGET_EXISTS",
       "笔记已存在"},
      {"note missing", {Json{{"action", "append_note"}, {"path", "none.md"}}}, "NOT_FOUND", "笔记不存在"},
      {"revision missing", {Json{{"action", "append_note"}, {"path", "a.md"}}}, "INVALID_ARGUMENT",
       "缺少 expectedRevision"},
      {"revision stale",
       {Json{{"action", "append_note"}, {"path", "a.md"}, {"expectedRevision", v.revision("sub/b.md")}}},
       "VERSION_CONFLICT",
       std::string(kStaleNoteMessage)},
      {"note not UTF-8", {Json{{"action", "append_note"}, {"path", "bad.md"}, {"expectedRevision", bad}}},
       "INVALID_CONTENT", "笔记不是 UTF-8"},
      {"unknown action, missing note", {Json{{"action", "delete_note"}, {"path", "none.md"}}}, "NOT_FOUND",
       "笔记不存在"},
      {"unknown action, no revision", {Json{{"action", "delete_note"}, {"path", "a.md"}}}, "INVALID_ARGUMENT",
       "缺少 expectedRevision"},
      {"unknown action", {on_a({{"action", "delete_note"}})}, "INVALID_ARGUMENT", "计划中包含不支持的操作"},
      {"create without content", {Json{{"action", "create_note"}, {"path", "n.md"}}}, "INVALID_ARGUMENT",
       "缺少 content"},
      {"create with a number", {Json{{"action", "create_note"}, {"path", "n.md"}, {"content", 5}}},
       "INVALID_ARGUMENT", "缺少 content"},
      {"append empty", {on_a({{"action", "append_note"}, {"content", ""}})}, "INVALID_ARGUMENT", "缺少 content"},
      {"append to a stale heading", {on_a({{"action", "append_note"}, {"content", "x"}, {"headingId", "h-9"}})},
       "AMBIGUOUS_TARGET", "章节标识无效，请重新读取笔记"},
      {"replace without content", {on_a({{"action", "replace_note"}})}, "INVALID_ARGUMENT", "缺少 content"},
      {"patch without oldText", {on_a({{"action", "patch_note"}, {"newText", ""}})}, "INVALID_ARGUMENT",
       "缺少 oldText"},
      {"patch, no match", {on_a({{"action", "patch_note"}, {"oldText", "zzz"}, {"newText", ""}})},
       "AMBIGUOUS_TARGET", "oldText 必须在原文中唯一匹配"},
      {"patch, two matches", {on_a({{"action", "patch_note"}, {"oldText", "hello"}, {"newText", ""}})},
       "AMBIGUOUS_TARGET", "oldText 必须在原文中唯一匹配"},
      {"patch without newText", {on_a({{"action", "patch_note"}, {"oldText", "world"}})}, "INVALID_ARGUMENT",
       "缺少 newText"},
      {"move without destination", {on_a({{"action", "move_note"}})}, "INVALID_ARGUMENT", "缺少 destination"},
      {"move to no note", {on_a({{"action", "move_note"}, {"destination", "b.txt"}})}, "INVALID_PATH",
       "目标必须为 .md 笔记"},
      {"move out of the vault", {on_a({{"action", "rename_note"}, {"destination", "../b.md"}})}, "INVALID_PATH",
       std::string(kOutsideVault)},
      {"move onto a note", {on_a({{"action", "move_note"}, {"destination", "sub/b.md"}})}, "TARGET_EXISTS",
       "目标已存在"},
      {"move onto a file the plan writes",
       {Json{{"action", "create_note"}, {"path", "new.md"}, {"content", ""}},
        on_a({{"action", "move_note"}, {"destination", "NEW.md"}})},
       "TARGET_EXISTS",
       "目标已存在"},
      {"write the destination of a move",
       {on_a({{"action", "rename_note"}, {"destination", "B.md"}}),
        Json{{"action", "create_note"}, {"path", "b.md"}, {"content", ""}}},
       "INVALID_PLAN",
       std::string(kRepeatedNoteMessage)},
      {"image data too long", {on_a({{"action", "insert_image"}, {"dataBase64", std::string(29360129, 'A')}})},
       "INVALID_IMAGE", "图片超过 20 MiB"},
      {"image data not Base64", {on_a({{"action", "insert_image"}, {"dataBase64", "aGk"}})}, "INVALID_IMAGE",
       "图片数据不是 base64"},
      {"image data not an image", {on_a({{"action", "insert_image"}, {"dataBase64", base64_encode("hello")}})},
       "INVALID_IMAGE", "不是可识别的图片"},
      {"image without a source", {on_a({{"action", "insert_image"}, {"dataBase64", 5}})}, "INVALID_ARGUMENT",
       "缺少 sourcePath"},
      {"image source missing",
       {on_a({{"action", "insert_image"}, {"sourcePath", (v.root() / "images/none.png").string()}})}, "IO_ERROR",
       "No such file or directory (os error 2)"},
      {"image source not authorised",
       {on_a({{"action", "insert_image"}, {"sourcePath", (v.root() / "elsewhere/pic.png").string()}})},
       "PERMISSION_DENIED", "图片来源目录未授权"},
      {"image source through the folder above",
       {on_a({{"action", "insert_image"}, {"sourcePath", (v.root() / "images/../elsewhere/pic.png").string()}})},
       "PERMISSION_DENIED", "图片来源目录未授权"},
      {"image source too large",
       {on_a({{"action", "insert_image"}, {"sourcePath", big.string()}})}, "INVALID_IMAGE", "图片超过 20 MiB"},
      {"image source a folder",
       {on_a({{"action", "insert_image"}, {"sourcePath", (v.root() / "images/folder").string()}})}, "IO_ERROR",
       "Is a directory (os error 21)"},
      {"image source not an image",
       {on_a({{"action", "insert_image"}, {"sourcePath", (v.root() / "images/text.png").string()}})},
       "INVALID_IMAGE", "不是可识别的图片"},
      {"image at a stale heading",
       {on_a({{"action", "insert_image"}, {"dataBase64", base64_encode(png_bytes())}, {"headingId", "h-1"}})},
       "AMBIGUOUS_TARGET", "章节标识无效，请重新读取笔记"},
      {"two images on one note",
       {on_a({{"action", "insert_image"}, {"dataBase64", base64_encode(png_bytes())}}),
        on_a({{"action", "insert_image"}, {"dataBase64", base64_encode(png_bytes())}})},
       "INVALID_PLAN",
       std::string(kRepeatedNoteMessage)},
  };
  // All rows share one vault; the checks after the loop show that failed builds leave it
  // unchanged.
  for (const Case& c : cases) {
    auto plan = v.build(c.actions);
    ASSERT_FALSE(plan) << c.name;
    EXPECT_EQ(plan.error().code, c.code) << c.name;
    EXPECT_EQ(plan.error().message, c.message) << c.name;
  }
  // Nothing but the record folder is ever written.
  EXPECT_EQ(v.read("a.md"), "# A\n\nhello hello world\n");
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "x"));
  EXPECT_FALSE(std::filesystem::exists(v.vault().path() / "assets"));
}

TEST(BuildPlan, CountsActionsAndChecksTheIdentifierFirst) {
  PlanVault v;
  std::vector<Json> actions;
  for (int i = 0; i < 101; ++i) {
    actions.push_back(Json{{"action", "create_note"}, {"path", "n" + std::to_string(i) + ".md"}, {"content", ""}});
  }
  // 101 actions are refused with the size message, while 100 are accepted with one change each.
  auto too_many = v.build(actions);
  ASSERT_FALSE(too_many);
  EXPECT_EQ(too_many.error(), new_fault("INVALID_ARGUMENT", kPlanSizeMessage));
  actions.pop_back();
  auto hundred = v.build(actions);
  ASSERT_TRUE(hundred) << hundred.error().message;
  EXPECT_EQ(hundred->changes.size(), 100u);

  // The identifier is checked before any action is looked at.
  auto bad_id = v.build({Json(5)}, "a_b");
  ASSERT_FALSE(bad_id);
  EXPECT_EQ(bad_id.error(), new_fault("INVALID_ARGUMENT", "无效操作标识"));
}

TEST(BuildPlan, ChecksTheRightOfEachAction) {
  PlanVault v;
  // Without the manage right, creating folders and moving or renaming notes are refused, while
  // creating a note still passes until the write right is taken away too.
  v.access.manage = false;
  for (const char* name : {"create_folder", "move_note", "rename_note"}) {
    auto plan = v.build({Json{{"action", name}, {"path", "x.md"}}});
    ASSERT_FALSE(plan) << name;
    EXPECT_EQ(plan.error().code, "PERMISSION_DENIED") << name;
  }
  EXPECT_TRUE(v.build({Json{{"action", "create_note"}, {"path", "x.md"}, {"content", ""}}}));
  v.access.write = false;
  auto plan = v.build({Json{{"action", "create_note"}, {"path", "x.md"}, {"content", ""}}});
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error().code, "PERMISSION_DENIED");
}

TEST(BuildPlan, GivesEachTextActionItsNewContent) {
  PlanVault v;
  v.write("a.md", "# A\n\nintro\n\n## Two\n\nbody\n\n## Three\n\nend\n");
  v.write("p.md", "aaa");
  v.write("r.md", "old");
  const std::string a = v.revision("a.md");
  // create_note ignores its headingId. The append at h-12 lands before "## Three", trimmed to
  // "added" and set off by blank lines.
  auto plan = v.build({
      Json{{"action", "create_note"}, {"path", "new/empty.md"}, {"content", ""}, {"headingId", "ignored"}},
      Json{{"action", "append_note"}, {"path", "a.md"}, {"expectedRevision", a}, {"content", "  added \n"},
           {"headingId", "h-12"}},
      Json{{"action", "patch_note"}, {"path", "p.md"}, {"expectedRevision", v.revision("p.md")}, {"oldText", "aa"},
           {"newText", "b"}},
      Json{{"action", "replace_note"}, {"path", "r.md"}, {"expectedRevision", v.revision("r.md")}, {"content", ""}},
  });
  ASSERT_TRUE(plan) << plan.error().message;
  // Changes come back sorted by path, not in action order.
  EXPECT_EQ(change_paths(*plan), (std::vector<std::string>{"a.md", "new/empty.md", "p.md", "r.md"}));
  EXPECT_EQ(side_bytes(find_change(*plan, "a.md")->before), v.read("a.md"));
  EXPECT_EQ(side_bytes(find_change(*plan, "a.md")->after),
            "# A\n\nintro\n\n## Two\n\nbody\n\nadded\n\n## Three\n\nend\n");
  // An empty new note is an empty file, not an absent one.
  EXPECT_EQ(find_change(*plan, "new/empty.md")->before, std::nullopt);
  EXPECT_EQ(find_change(*plan, "new/empty.md")->after, std::optional<std::string>(""));
  // "aa" occurs twice in "aaa" only if overlaps count. The patch is accepted, so they do not
  // count, and replacing the match at index 0 with "b" gives "ba".
  EXPECT_EQ(side_bytes(find_change(*plan, "p.md")->after), "ba");
  // A user may empty a note.
  EXPECT_EQ(find_change(*plan, "r.md")->after, std::optional<std::string>(""));
  EXPECT_EQ(plan->directories, std::vector<std::string>{"new"});
  EXPECT_TRUE(plan->moves.empty());
  EXPECT_TRUE(plan->observed.empty());
  EXPECT_TRUE(plan->warnings.empty());
}

TEST(BuildPlan, AssemblesTheRecordFields) {
  PlanVault v;
  const Json action{{"action", "create_note"}, {"path", "n.md"}, {"content", "x"}};
  // An empty id asks for a generated one: 36 characters long and new on each build, as the last
  // check shows.
  auto generated = v.build({action}, "", "create_note");
  ASSERT_TRUE(generated) << generated.error().message;
  EXPECT_EQ(generated->id.size(), 36u);
  EXPECT_EQ(generated->generation, v.access.generation);
  EXPECT_EQ(generated->vault, v.vault().text());
  EXPECT_EQ(generated->operation, "create_note");
  EXPECT_EQ(generated->status, PlanStatus::Planned);
  // A new plan is Planned, with no result, no folders to remove and an empty request fingerprint;
  // its generation comes from the access grant.
  EXPECT_TRUE(generated->result.is_null());
  EXPECT_TRUE(generated->remove_directories.empty());
  EXPECT_EQ(generated->request_fingerprint, "");
  auto named = v.build({action}, "op-1");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->id, "op-1");
  EXPECT_NE(v.build({action})->id, generated->id);
}

TEST(BuildPlan, NormalisesPathsWhereTheyEnter) {
  PlanVault v;
  v.write("a/n.md", "n");
  auto plan = v.build({
      Json{{"action", "append_note"}, {"path", "a/./n.md"}, {"expectedRevision", v.revision("a/n.md")},
           {"content", "x"}},
      Json{{"action", "create_folder"}, {"path", "f//g/."}},
  });
  ASSERT_TRUE(plan) << plan.error().message;
  EXPECT_EQ(change_paths(*plan), std::vector<std::string>{"a/n.md"});
  // f//g/. is normalised to f/g, and its missing parent f is listed too, before it.
  EXPECT_EQ(plan->directories, (std::vector<std::string>{"f", "f/g"}));

  auto moved = v.build({Json{{"action", "move_note"}, {"path", "a\\n.md"}, {"expectedRevision", v.revision("a/n.md")},
                             {"destination", "b/./m.md"}}});
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_EQ(moved->moves, (PathMap{{"a/n.md", "b/m.md"}}));
  EXPECT_EQ(change_paths(*moved), (std::vector<std::string>{"a/n.md", "b/m.md"}));
}

TEST(BuildPlan, MoveRemovesTheSourceAndWritesTheDestination) {
  PlanVault v;
  v.write("x/a.md", "text\n");
  for (const char* name : {"move_note", "rename_note"}) {
    auto plan = v.build(
        {Json{{"action", name}, {"path", "x/a.md"}, {"expectedRevision", v.revision("x/a.md")}, {"destination", "y/a.md"}}});
    ASSERT_TRUE(plan) << plan.error().message;
    EXPECT_EQ(plan->moves, (PathMap{{"x/a.md", "y/a.md"}})) << name;
    // A move removes the source and creates the destination with the same bytes. It also lists the
    // destination's folder and records one observed revision.
    EXPECT_EQ(*find_change(*plan, "x/a.md"), make_change("x/a.md", "text\n", std::nullopt)) << name;
    EXPECT_EQ(*find_change(*plan, "y/a.md"), make_change("y/a.md", std::nullopt, "text\n")) << name;
    EXPECT_EQ(plan->directories, std::vector<std::string>{"y"}) << name;
    EXPECT_EQ(plan->observed.size(), 1u) << name;
  }
}

TEST(BuildPlan, CreateFolderAddsMissingParentsOnce) {
  PlanVault v;
  std::filesystem::create_directories(v.vault().path() / "have");
  auto plan = v.build({
      Json{{"action", "create_folder"}, {"path", "x"}},
      Json{{"action", "create_folder"}, {"path", "z"}},
      Json{{"action", "create_folder"}, {"path", "x"}},
      Json{{"action", "create_folder"}, {"path", "p/q/r"}},
      Json{{"action", "create_folder"}, {"path", "have/s"}},
  });
  ASSERT_TRUE(plan) << plan.error().message;
  // Every repeat goes, not only a neighbour: the inverse plan removes each folder once.
  EXPECT_EQ(plan->directories, (std::vector<std::string>{"x", "z", "p", "have/s", "p/q", "p/q/r"}));
  EXPECT_TRUE(plan->changes.empty());
}

TEST(BuildPlan, InsertsAnImageFromDataIntoTheNotesAssets) {
  PlanVault v;
  v.write("x/y/n.md", "# N\n\ntext\n");
  v.write("top.md", "top");
  const std::string png = png_bytes();
  // sourcePath is ignored when dataBase64 is given, and top.md's empty alt stays empty.
  auto plan = v.build({
      Json{{"action", "insert_image"}, {"path", "x/y/n.md"}, {"expectedRevision", v.revision("x/y/n.md")},
           {"dataBase64", base64_encode(png)}, {"sourcePath", "/ignored"}, {"alt", "a[b]\nc\\d\r"}},
      Json{{"action", "insert_image"}, {"path", "top.md"}, {"expectedRevision", v.revision("top.md")},
           {"dataBase64", base64_encode(png)}, {"alt", ""}},
  });
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(plan->changes.size(), 4u);
  // Sorted by path: "assets/..." (top.md's), "top.md", "x/y/assets/...", "x/y/n.md".
  const Change& top_image = plan->changes[0];
  const Change& image = plan->changes[2];
  ASSERT_TRUE(image.path.starts_with("x/y/assets/image-")) << image.path;
  ASSERT_TRUE(top_image.path.starts_with("assets/image-")) << top_image.path;
  const std::string file = image.path.substr(std::string("x/y/assets/").size());
  // The file name is "image-", a 36-character identifier and ".png", 6 + 36 + 4 = 46 characters.
  EXPECT_EQ(file.size(), std::string("image-").size() + 36 + std::string(".png").size());
  EXPECT_TRUE(file.ends_with(".png"));
  EXPECT_EQ(image.before, std::nullopt);
  // The image change is a new file holding exactly the decoded bytes.
  EXPECT_EQ(side_bytes(image.after), png);
  // "[", "]", "\", line feed and carriage return each become one space.
  EXPECT_EQ(side_bytes(find_change(*plan, "x/y/n.md")->after),
            "# N\n\ntext\n\n![a b  c d ](assets/" + file + ")\n\n");
  EXPECT_EQ(side_bytes(find_change(*plan, "top.md")->after),
            "top\n\n![](assets/" + top_image.path.substr(7) + ")\n\n");
  EXPECT_EQ(plan->directories, (std::vector<std::string>{"assets", "x/y/assets"}));
}

TEST(BuildPlan, InsertsAnImageFromAnAuthorisedSource) {
  PlanVault v;
  v.write("n.md", "# N\n\n## S\n\ns\n\n## T\n");
  const std::string jpeg = testing::images::jpeg(5, 5);
  auto source = v.write_outside("images/deep/photo.jpeg", jpeg);
  // A null dataBase64 falls back to sourcePath. The source's bytes are copied and .jpeg becomes
  // .jpg. With no alt, the link gets a default alt text and is placed before "## T".
  auto plan = v.build({Json{{"action", "insert_image"}, {"path", "n.md"}, {"expectedRevision", v.revision("n.md")},
                            {"dataBase64", nullptr}, {"sourcePath", source.string()}, {"headingId", "h-5"}}});
  ASSERT_TRUE(plan) << plan.error().message;
  ASSERT_EQ(plan->changes.size(), 2u);
  const Change& image = plan->changes[0];
  EXPECT_TRUE(image.path.starts_with("assets/image-") && image.path.ends_with(".jpg")) << image.path;
  EXPECT_EQ(side_bytes(image.after), jpeg);
  EXPECT_EQ(side_bytes(plan->changes[1].after),
            "# N\n\n## S\n\ns\n\n![图片](" + image.path + ")\n\n## T\n");

  // A link in the authorised folder that leads out of it is judged by where it leads.
  v.write_outside("elsewhere/p.png", png_bytes());
  // images/link.png sits inside the authorised folder but points into elsewhere/, so it is
  // refused.
  std::filesystem::create_symlink(v.root() / "elsewhere/p.png", v.root() / "images/link.png");
  auto linked = v.build({Json{{"action", "insert_image"}, {"path", "n.md"}, {"expectedRevision", v.revision("n.md")},
                              {"sourcePath", (v.root() / "images/link.png").string()}}});
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), new_fault("PERMISSION_DENIED", "图片来源目录未授权"));

  // Without any image folder in the grant, no source is authorised.
  v.access.image_directories.clear();
  auto none = v.build({Json{{"action", "insert_image"}, {"path", "n.md"}, {"expectedRevision", v.revision("n.md")},
                            {"sourcePath", source.string()}}});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), new_fault("PERMISSION_DENIED", "图片来源目录未授权"));
}

}  // namespace
}  // namespace qvl::core

namespace qvl::core {
namespace {

// Plans the file system could only half carry out are refused before anything is written.
TEST(BuildPlan, RefusesWhatTheFileSystemCannotHold) {
  testing::PlanVault v;
  v.write("a.md", "A\n");
  const std::string long_name = std::string(252, 'n') + ".md";  // 255 bytes: allowed
  const std::string too_long = std::string(253, 'n') + ".md";   // 256 bytes
  std::string deep;
  while (v.vault().path().native().size() + deep.size() < 4200) deep += std::string(200, 'd') + "/";
  auto create = [](std::string path) { return Json{{"action", "create_note"}, {"path", path}, {"content", "x"}}; };
  auto move = [&](std::string to) {
    return Json{{"action", "move_note"}, {"path", "a.md"}, {"expectedRevision", v.revision("a.md")},
                {"destination", to}};
  };
  struct Case {
    std::vector<Json> actions;
    Fault fault;
  };
  const Fault name_too_long{"INVALID_PATH", "文件名过长"};
  // The last three rows make one path both a note and a folder within a plan. The path is a move
  // destination, a created note or a created folder, followed by an action that needs the other
  // kind.
  for (const auto& [actions, fault] : std::vector<Case>{
           {{create(too_long)}, name_too_long},
           {{create("新/" + too_long)}, name_too_long},
           {{create(deep + "x.md")}, name_too_long},
           {{move(too_long)}, name_too_long},
           {{Json{{"action", "create_folder"}, {"path", std::string(256, 'f')}}}, name_too_long},
           {{move("z.md"), create("z.md/x.md")}, {"INVALID_PLAN", "z.md 不能既是笔记又是分类"}},
           {{create("p.md"), create("p.md/x.md")}, {"INVALID_PLAN", "p.md 不能既是笔记又是分类"}},
           {{Json{{"action", "create_folder"}, {"path", "q.md"}}, create("q.md")},
            {"INVALID_PLAN", "q.md 不能既是笔记又是分类"}},
       }) {
    auto plan = v.build(actions);
    ASSERT_FALSE(plan) << actions.front().dump();
    EXPECT_EQ(plan.error(), fault) << actions.front().dump();
  }
  EXPECT_TRUE(v.build({create(long_name)}));
}

}  // namespace
}  // namespace qvl::core
