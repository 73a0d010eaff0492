/*
 * Runs the diagram render and status commands end to end through a command registry, with a shell
 * script written by the tests serving as the renderer. RendererVault builds the places in a
 * temporary folder: a resource folder, a cache folder whose scratch folders hold each render, an
 * empty search path, and $QVL_TEST_ARGS pointing the script's argument dump at the folder's "args"
 * file. Each test writes a renderer or development script, calls a command through call or render,
 * and reads the reply's JSON, with error_text for failures. The cases cover the folders and
 * command line used, request decoding, renderer failures and untrusted answers, the script
 * fallback, the status lookup and the time limit.
 */
#include "diagrams/diagram_renderer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "base/json_reader.h"
#include "commands/command_dispatcher.h"
#include "diagrams/diagram_renderer_commands.h"
#include "page_command_call.h"
#include "process_identity.h"
#include "scratch_folder.h"
#include "temp_dir.h"

namespace qvl::app {
namespace {

using namespace std::chrono_literals;

// The tests' renderer: honours the command line and the answer of the contract, and
// writes the arguments it got to $QVL_TEST_ARGS, so a test can read its command line.
constexpr std::string_view kRendererHead = R"(#!/bin/sh
printf '%s\n' "$@" > "$QVL_TEST_ARGS"
while [ $# -gt 0 ]; do
  case "$1" in
    --spec) spec=$2; shift 2 ;;
    --outdir) out=$2; shift 2 ;;
    --basename) base=$2; shift 2 ;;
    *) shift ;;
  esac
done
)";
// Writes the three outputs under the folder and base name parsed by kRendererHead; the later
// checks read these exact contents back.
constexpr std::string_view kRendererFiles = R"(printf GIF89a > "$out/$base.gif"
printf PNG > "$out/$base.png"
printf '{}' > "$out/$base.excalidraw"
)";
// The answer says usedSidecar false, yet the first test expects true: the reply's flag comes from
// which renderer was found, not from the renderer's own answer.
constexpr std::string_view kRendererAnswer = R"(printf '{"gif": "%s", "png": "%s", "excalidraw": "%s", "usedSidecar": false}\n' \
  "$out/$base.gif" "$out/$base.png" "$out/$base.excalidraw"
)";
const std::string kRendererBody = std::string(kRendererFiles) + std::string(kRendererAnswer);

struct RendererVault {
  testing::TempDir dir;
  RendererPlaces places;

  // The search path is empty so no interpreter is ever found unless a test sets one, and setenv
  // overwrites, so each vault's renderer writes into its own "args" file.
  RendererVault() {
    std::filesystem::create_directories(dir / "resources");
    std::filesystem::create_directories(dir / "cache");
    places.resource_folder = dir / "resources";
    places.search_path = "";
    // Any scratch-folder failure becomes one refusal; the folders are made under this vault's
    // cache so tests can find them there.
    places.new_work_folder = [cache = dir / "cache"]() -> core::Result<std::filesystem::path> {
      auto folder = sys::new_scratch_folder(cache, "render-");
      if (!folder) return core::refuse("no folder");
      return *folder;
    };
    ::setenv("QVL_TEST_ARGS", (dir / "args").c_str(), 1);
  }

  // owner_all gives the owner read, write and execute, which the lookup and the run need.
  std::filesystem::path program(std::string_view relative, std::string_view text) {
    auto path = dir.write(relative, text);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }
  // The renderer in the resource folder, its body after the argument parsing.
  void sidecar(std::string_view body) { program("resources/vorrin-render", std::string(kRendererHead) + std::string(body)); }

  // The development folder with the script, run by whatever python the PATH offers.
  void dev_script(std::string_view python) {
    // The script sits at dev/vendor/..., which is the development folder's "../vendor/..." as the
    // lookup builds it.
    places.dev_folder = dir / "dev" / "vorrin";
    std::filesystem::create_directories(*places.dev_folder);
    dir.write("dev/vendor/vorrin-animated-architecture-diagram/scripts/render_animated_diagram.py", python);
  }

  // A fresh registry on every call copies the places as they are now, so changes a test makes to
  // `places` between calls (search path, time limit) take effect.
  CommandReply call(std::string name, core::Json payload) {
    CommandRegistry registry;
    auto added = register_diagram_renderer_commands(registry, places);
    EXPECT_TRUE(added) << (added ? "" : added.error());
    return call_page_command(registry, std::move(name), std::move(payload));
  }
  CommandReply render(core::Json request) { return call("render_vorrin_diagram", {{"request", std::move(request)}}); }
};

// An unreadable reply is recorded as a test failure and read as a null value, so the calling test
// goes on.
core::Json reply_value(const CommandReply& reply) {
  auto value = core::read_json(reply.json);
  EXPECT_TRUE(value) << reply.json;
  return value ? *value : core::Json();
}

std::string error_text(const CommandReply& reply) {
  EXPECT_FALSE(reply.ok) << reply.json;
  // A failed reply's JSON is a single string: the text the page shows.
  return reply_value(reply).get<std::string>();
}

TEST(RenderVorrinDiagram, RendersATextSpecificationInAFreshPrivateFolder) {
  RendererVault v;
  v.sidecar(kRendererBody);
  // Blanks around it and a non-ASCII title check that spec.json holds the text byte for byte,
  // untrimmed.
  const std::string spec = "  {\n  \"title\": \"架构\"\n}\n  ";

  auto first = v.render({{"specPath", nullptr}, {"specJson", spec}, {"outDir", nullptr},
                         {"basename", "architecture-diagram"}});
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_TRUE(first.json.starts_with("{\"gif\":")) << first.json;
  auto answer = reply_value(first);
  EXPECT_EQ(answer["usedSidecar"], true);
  std::filesystem::path gif = answer["gif"].get<std::string>();
  std::filesystem::path folder = gif.parent_path();
  // The outputs lie in a new folder directly inside the cache folder.
  EXPECT_EQ(folder.parent_path(), v.dir / "cache");
  EXPECT_EQ(testing::TempDir::read_file(folder / "spec.json"), spec);
  EXPECT_EQ(testing::TempDir::read_file(gif), "GIF89a");
  EXPECT_EQ(testing::TempDir::read_file(answer["png"].get<std::string>()), "PNG");
  EXPECT_EQ(answer["excalidraw"], (folder / "architecture-diagram.excalidraw").string());
  struct stat facts {};
  ASSERT_EQ(::stat(folder.c_str(), &facts), 0);
  // Only the owner may read, write or enter the work folder.
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  // The command line is --spec, --outdir, --basename and then --check, one argument per line.
  EXPECT_EQ(v.dir.read("args"), "--spec\n" + (folder / "spec.json").string() + "\n--outdir\n" + folder.string() +
                                    "\n--basename\narchitecture-diagram\n--check\n");

  // A second render never shares the first one's folder; a blank base name is the default,
  // one with blanks around it is passed on as given; a request may be an array.
  auto second = v.render(core::Json::array({"  ", spec, nullptr, " \t"}));
  // Array form in field order: a blank specPath counts as none, so specJson is used; a blank
  // basename falls back to "architecture-diagram".
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_NE(std::filesystem::path(reply_value(second)["gif"].get<std::string>()).parent_path(), folder);
  EXPECT_TRUE(reply_value(second)["gif"].get<std::string>().ends_with("/architecture-diagram.gif"));
  // Missing keys are none; a base name with blanks around it is used as given.
  auto named = v.render({{"specJson", spec}, {"basename", " x "}});
  ASSERT_TRUE(named.ok) << named.json;
  EXPECT_TRUE(reply_value(named)["gif"].get<std::string>().ends_with("/ x .gif"));
}

TEST(RenderVorrinDiagram, AGivenSpecificationFileAndOutputFolderAreUsedAsGiven) {
  RendererVault v;
  v.sidecar(kRendererBody);
  // A name with a space checks that the path is passed as one argument.
  auto spec = v.dir.write("my spec.json", "{}");
  auto out = v.dir / "out" / "deep";
  // specPath wins over specJson, and the not-yet-existing "out/deep" is created.
  auto reply = v.render({{"specPath", spec.string()}, {"specJson", "{\"ignored\": 1}"}, {"outDir", out.string()}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply_value(reply)["gif"], (out / "architecture-diagram.gif").string());
  EXPECT_EQ(v.dir.read("args"),
            "--spec\n" + spec.string() + "\n--outdir\n" + out.string() + "\n--basename\narchitecture-diagram\n--check\n");
  // A given file and a given output folder together need no work folder at all.
  EXPECT_TRUE(std::filesystem::is_empty(v.dir / "cache")) << "the given file needs no scratch folder";

  // Without an output folder a given file's output goes to a new scratch folder.
  auto scratch = v.render({{"specPath", spec.string()}});
  // Only the output folder is new here; the given specification file is used where it is.
  ASSERT_TRUE(scratch.ok) << scratch.json;
  EXPECT_EQ(std::filesystem::path(reply_value(scratch)["gif"].get<std::string>()).parent_path().parent_path(),
            v.dir / "cache");
}

TEST(RenderVorrinDiagram, RefusesRequestsItCannotRender) {
  RendererVault v;
  v.sidecar(kRendererBody);
  // A file named "out" makes creating "out/x" fail with ENOTDIR.
  v.dir.write("out", "a file where the folder should be");
  // A folder with a .json name is not a regular file, so it counts as missing.
  std::filesystem::create_directories(v.dir / "folder.json");
  // Failures of the render itself, with the text unprefixed.
  for (auto [request, text] : std::vector<std::pair<core::Json, std::string>>{
           {{{"specPath", " "}, {"specJson", "\n"}}, "缺少 specPath 或 specJson"},
           {core::Json::object(), "缺少 specPath 或 specJson"},
           {{{"specPath", (v.dir / "folder.json").string()}}, "Spec 文件不存在: " + (v.dir / "folder.json").string()},
           {{{"specPath", (v.dir / "missing.json").string()}}, "Spec 文件不存在: " + (v.dir / "missing.json").string()},
           {{{"specJson", "{}"}, {"outDir", (v.dir / "out" / "x").string()}},
            "创建输出目录失败: Not a directory (os error 20)"},
       }) {
    EXPECT_EQ(error_text(v.render(request)), text) << request.dump();
  }
  // Failures of decoding the request: the dispatcher prefixes the decoder's reason with the
  // argument and command names.
  for (auto [request, text] : std::vector<std::pair<core::Json, std::string>>{
           {{{"specJson", 5}}, "invalid type: integer `5`, expected a string"},
           {core::Json::array({nullptr, "{}"}), "invalid length 2, expected struct RenderVorrinDiagramRequest with 4 elements"},
       }) {
    EXPECT_EQ(error_text(v.render(request)),
              "invalid args `request` for command `render_vorrin_diagram`: " + text) << request.dump();
  }
}

TEST(RenderVorrinDiagram, ReportsAFailingRendererAsItFailedWithoutTryingTheScript) {
  RendererVault v;
  // A real file outside the output folder, which an answer must not be allowed to name.
  v.dir.write("elsewhere.png", "PNG");
  const std::string text_first = "rendering...\n{\"gif\": \"a\", \"png\": \"b\", \"excalidraw\": \"c\"}";
  // The expected text embeds the JSON reader's own message for the same output, so the output
  // before the answer makes the whole standard output unreadable.
  auto reader_message = core::read_json(text_first).error();
  // In order: standard output is the reason when standard error is empty; trimmed standard error
  // wins over standard output; a non-string gif and a non-object answer both count as missing; a
  // file outside the folder and the folder itself are both refused.
  for (auto [body, text] : std::vector<std::pair<std::string, std::string>>{
           {"echo 'spec has no nodes'; exit 2", "架构动图渲染失败: spec has no nodes"},
           {"echo out; echo '  bad spec  ' >&2; exit 1", "架构动图渲染失败: bad spec"},
           {"printf '%s' '" + text_first + "'", "解析渲染结果失败: " + reader_message},
           {"echo '{\"gif\": 1, \"png\": \"b\", \"excalidraw\": \"c\"}'", "渲染结果缺少 gif"},
           {"echo '[1]'", "渲染结果缺少 gif"},
           {std::string(kRendererFiles) + "echo '{\"gif\": \"'$out/$base.gif'\", \"png\": \"" +
                (v.dir / "elsewhere.png").string() + "\", \"excalidraw\": \"'$out'\"}'",
            "渲染结果 png 不是输出目录中的文件: " + (v.dir / "elsewhere.png").string()},
           {std::string(kRendererFiles) + "echo '{\"gif\": \"'$out/$base.gif'\", \"png\": \"'$out/$base.png'\", \"excalidraw\": \"'$out'\"}'",
            "渲染结果 excalidraw 不是输出目录中的文件: "},
       }) {
    // Each case replaces the program, yet a working script and a python search path stay beside
    // it; every expected text is the program's, so the script is never tried.
    v.sidecar(body);
    // A working script beside the failing program is never used.
    v.dev_script("print('{}')");
    v.places.search_path = "/usr/bin:/bin";
    auto got = error_text(v.render({{"specJson", "{}"}}));
    // starts_with, since the excalidraw case ends with a path the script built.
    EXPECT_TRUE(got.starts_with(text)) << body << "\n" << got;
  }
}

TEST(RenderVorrinDiagram, FallsBackToTheScriptOnlyWithoutAProgram) {
  RendererVault v;
  v.dev_script(R"(import json, sys
args = sys.argv[1:]
out, base = args[args.index("--outdir") + 1], args[args.index("--basename") + 1]
paths = {}
for key, ext in (("gif", "gif"), ("png", "png"), ("excalidraw", "excalidraw")):
    paths[key] = f"{out}/{base}.{ext}"
    open(paths[key], "w").write(key)
print(json.dumps(paths))
)");
  // A folder holding only python3, so the lookup can find no other interpreter.
  std::filesystem::create_directories(v.dir / "only-python3");
  std::filesystem::create_symlink("/usr/bin/python3", v.dir / "only-python3" / "python3");
  v.places.search_path = (v.dir / "only-python3").string();
  auto reply = v.render({{"specJson", "{}"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  // The script ran, so the result says the installed program did not make it.
  EXPECT_EQ(reply_value(reply)["usedSidecar"], false);
  // The script writes each key's name into its file, so "png" proves the answered png path was
  // read back.
  EXPECT_EQ(testing::TempDir::read_file(reply_value(reply)["png"].get<std::string>()), "png");

  // No interpreter on the search path, or one whose run of the script fails.
  for (std::string path : {std::string(""), std::string("."), (v.dir / "only-python3").string()}) {
    // From the empty path on, the script fails; with "." it stays failing. All three cases give
    // the same no-runtime text, so a failing script run is not told apart from no interpreter.
    if (path != ".") v.dev_script("import sys\nsys.exit('no pillow')\n");
    v.places.search_path = path;
    EXPECT_EQ(error_text(v.render({{"specJson", "{}"}})), "未找到可用的 Python 运行时，且 vorrin-render 不存在。") << path;
  }
}

TEST(VorrinRendererStatus, SaysWhatTheLookupFinds) {
  RendererVault v;
  // With nothing found both paths are null and neither is ready; the keys come out in byte order.
  auto status = v.call("vorrin_renderer_status", core::Json::object());
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(status.json, R"({"devScriptPath":null,"devScriptReady":false,"sidecarPath":null,"sidecarReady":false})");
  // The text says that the renderer is not part of the program and where it is looked for.
  EXPECT_EQ(error_text(v.render({{"specJson", "{}"}})),
            "未找到 vorrin-render。Quorvel 不附带这个渲染程序：程序在 " + v.places.resource_folder->string() +
                " 中查找名为 vorrin-render 的可执行文件，可将它放在那里。");

  // An empty script still counts as ready: only being a regular file is checked.
  v.dev_script("");
  // The second name in the development folder's "bin" is found, and the script path keeps its ".."
  // as built.
  auto program = v.program("dev/vorrin/bin/vorrin-render-x86_64-unknown-linux-gnu", "#!/bin/sh\n");
  EXPECT_EQ(reply_value(v.call("vorrin_renderer_status", core::Json::object())),
            (core::Json{{"devScriptPath", (v.dir / "dev/vorrin/../vendor/vorrin-animated-architecture-diagram/scripts/"
                                                    "render_animated_diagram.py").string()},
                        {"devScriptReady", true},
                        {"sidecarPath", program.string()},
                        {"sidecarReady", true}}));
  // A program in the resource folder is found before the development one.
  auto installed = v.program("resources/vorrin-render", "#!/bin/sh\n");
  EXPECT_EQ(reply_value(v.call("vorrin_renderer_status", core::Json::object()))["sidecarPath"], installed.string());
}

TEST(RenderVorrinDiagram, AHungRendererIsKilledAtItsBoundWithoutHoldingUpOtherCommands) {
  RendererVault v;
  auto fifo = v.dir / "gate";
  // Reading a FIFO blocks until a writer opens it, so the renderer waits at its gate until the
  // test lets it go.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // It says who it is, then waits for the gate; past the gate it never ends.
  v.sidecar("echo $$ > \"$out/pid\"; read line < \"" + fifo.string() + "\"; exec sleep 600\n");
  // One second, which is the number the failure text reports.
  v.places.time_limit = 1s;

  CommandRegistry registry;
  ASSERT_TRUE(register_diagram_renderer_commands(registry, v.places));
  // The dispatcher takes the registry shared.
  auto shared = std::make_shared<CommandRegistry>(std::move(registry));
  std::promise<CommandReply> rendered, status;
  {
    CommandDispatcher dispatcher(shared);
    dispatcher.dispatch_command({"render_vorrin_diagram", core::Json{{"request", {{"specJson", "{}"}}}},
                                 std::make_shared<AppHandle>(),
                                 [&](CommandReply reply) { rendered.set_value(std::move(reply)); }});
    // Dispatched while the render is blocked; its answer arriving first shows that commands run
    // side by side.
    dispatcher.dispatch_command({"vorrin_renderer_status", core::Json::object(), std::make_shared<AppHandle>(),
                                 [&](CommandReply reply) { status.set_value(std::move(reply)); }});
    // The status answers while the render still waits at its gate.
    EXPECT_TRUE(status.get_future().get().ok);
    // Opening the FIFO for writing blocks until the waiting renderer has it open for reading, then
    // lets the script on to its endless sleep.
    std::ofstream(fifo) << "go\n";
  }
  auto reply = rendered.get_future().get();
  EXPECT_EQ(error_text(reply), "架构动图渲染失败: 渲染器 1 秒内没有结束，已被终止");
  // exec keeps the shell's process id, so each "pid" file names the sleeping process, which must
  // be gone by now.
  for (const auto& entry : std::filesystem::directory_iterator(v.dir / "cache")) {
    auto pid = static_cast<std::uint32_t>(std::stoul(testing::TempDir::read_file(entry.path() / "pid")));
    EXPECT_FALSE(sys::process_identity(pid).value().running) << "killed and reaped";
  }
}

}  // namespace
}  // namespace qvl::app
