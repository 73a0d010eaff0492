/*
 * Renders a diagram by running an external renderer program and checking what it answers.
 * render_vorrin_diagram takes the spec from a path, or writes inline JSON into a fresh work
 * folder, then picks or creates the output folder. It then runs a sidecar binary if one is found
 * in the resource folder or the dev "bin" folder; otherwise it runs the dev Python script under
 * each interpreter found on the search path. run_vorrin_renderer applies time and output limits,
 * parses stdout as JSON holding gif, png and excalidraw paths, and refuses any path that is not a
 * regular file inside the output folder. RendererPlaces carries every place looked in plus the
 * work-folder factory, which default_renderer_places fills from the executable folder, a
 * build-time dev folder, PATH and the cache.
 */
#include "diagrams/diagram_renderer.h"

#include <cstdlib>

#include "atomic_replace.h"
#include "base/json_reader.h"
#include "base/unicode_text.h"
#include "settings/cache_folder.h"
#include "canonical_path.h"
#include "captured_run.h"
#include "create_folders.h"
#include "entry_status.h"
#include "base/utf8.h"
#include "program_search.h"
#include "commands/record_reader.h"
#include "self_executable.h"
#include "vault/write_atomic.h"

namespace qvl::app {

template <>
struct RecordLayout<RenderVorrinDiagramRequest> {
  // As an array the request must have exactly 4 elements, in this order. Every field uses `field`,
  // not `required_field`, so any of them may be absent.
  static constexpr RecordShape kShape{"RenderVorrinDiagramRequest", 4, 4};
  static constexpr auto kFields = std::tuple{field("specPath", &RenderVorrinDiagramRequest::spec_path),
                                             field("specJson", &RenderVorrinDiagramRequest::spec_json),
                                             field("outDir", &RenderVorrinDiagramRequest::out_dir),
                                             field("basename", &RenderVorrinDiagramRequest::basename)};
};

namespace {

// Tried in this order inside each folder that is searched.
constexpr const char* kProgramNames[] = {"vorrin-render", "vorrin-render-x86_64-unknown-linux-gnu"};
constexpr const char* kDevScript = "../vendor/vorrin-animated-architecture-diagram/scripts/render_animated_diagram.py";
// Python 3 first: on most Linux systems "python" is absent or an older interpreter.
constexpr const char* kInterpreters[] = {"python3", "python"};
constexpr const char* kDefaultBasename = "architecture-diagram";
// The answer is three paths; a renderer that writes more is not answering.
constexpr std::size_t kOutputLimit = 1 << 20;

constexpr const char* kNoPython = "未找到可用的 Python 运行时，且 vorrin-render 不存在。";

bool blank(const std::optional<std::string>& text) {
  // Empty or whitespace-only text counts as absent, so a specPath of "  " falls through to
  // specJson.
  return !text || core::trim_unicode_whitespace(*text).empty();
}

bool names_regular_file(const std::filesystem::path& path) {
  // Links are followed, so a symlink to a regular file counts as one.
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::regular;
}

std::unexpected<core::Fault> render_failed(std::string_view why) {
  return core::refuse("架构动图渲染失败", std::string(why));
}

// A path answered by the renderer names one of its outputs only when it resolves to a
// regular file below the output folder; anything else (a note, a key file, a FIFO) is
// refused before the page copies it into the vault.
core::Result<void> check_output(std::string_view key, const std::string& answered,
                                              const std::filesystem::path& out_dir) {
  auto refused = [&] {
    return core::refuse("渲染结果 " + std::string(key) + " 不是输出目录中的文件", answered);
  };
  // Both paths are canonicalised before the containment test, so ".." or a link leading out of the
  // folder is caught. A path that cannot be resolved is refused.
  auto folder = sys::canonical_path(out_dir);
  auto file = sys::canonical_path(answered);
  if (!folder || !file || !sys::path_contains(*folder, *file) || !names_regular_file(*file)) {
    return refused();
  }
  return {};
}

}  // namespace

RendererPlaces default_renderer_places(const CacheFolder& cache) {
  RendererPlaces places;
  // Without an executable folder, resource_folder stays empty and only the dev folder is searched.
  if (auto folder = sys::self_executable_folder()) places.resource_folder = *folder;
#ifdef QVL_VORRIN_DEV_FOLDER
  places.dev_folder = std::filesystem::path(QVL_VORRIN_DEV_FOLDER);
#endif
  if (const char* path = std::getenv("PATH")) places.search_path = path;
  // Copies the cache into the factory. Each call creates a new scratch folder whose name starts
  // with "render-".
  places.new_work_folder = [cache]() -> core::Result<std::filesystem::path> {
    auto folder = cache.new_scratch_folder("render-");
    if (!folder) return core::refuse("创建临时目录失败", sys::describe(folder.error()));
    return *folder;
  };
  return places;
}

std::expected<RenderVorrinDiagramRequest, std::string> render_request_from_value(const core::Json& value) {
  return read_record<RenderVorrinDiagramRequest>(value);
}

std::optional<std::filesystem::path> find_vorrin_sidecar(const RendererPlaces& places) {
  std::vector<std::filesystem::path> folders;
  if (places.resource_folder) folders.push_back(*places.resource_folder);
  if (places.dev_folder) folders.push_back(*places.dev_folder / "bin");
  // The resource folder is searched before the dev "bin" folder, and names are tried in
  // kProgramNames order within each. The first regular file found wins.
  for (const auto& folder : folders) {
    for (const char* name : kProgramNames) {
      if (names_regular_file(folder / name)) return folder / name;
    }
  }
  return std::nullopt;
}

// Where the person can put the renderer, which is not part of Quorvel: the folders the
// lookup above tries, in its order.
static std::string renderer_not_found(const RendererPlaces& places) {
  std::string folders;
  auto add = [&](const std::filesystem::path& folder) {
    // Folders are joined with "、", in the same order the lookup tries them.
    if (!folders.empty()) folders += "、";
    folders += folder.string();
  };
  if (places.resource_folder) add(*places.resource_folder);
  if (places.dev_folder) add(*places.dev_folder / "bin");
  std::string text = "未找到 vorrin-render。Quorvel 不附带这个渲染程序";
  // With no folder to point to, the message ends right after the statement that the renderer is
  // not bundled.
  if (folders.empty()) return text + "。";
  return text + "：程序在 " + folders + " 中查找名为 vorrin-render 的可执行文件，可将它放在那里。";
}

std::optional<std::filesystem::path> find_vorrin_dev_script(const RendererPlaces& places) {
  if (!places.dev_folder) return std::nullopt;
  std::filesystem::path script = *places.dev_folder / kDevScript;
  if (names_regular_file(script)) return script;
  return std::nullopt;
}

core::Result<RenderVorrinDiagramResult> run_vorrin_renderer(const std::filesystem::path& program,
                                                                          const std::vector<std::string>& arguments,
                                                                          bool used_sidecar,
                                                                          const std::filesystem::path& out_dir,
                                                                          const RendererPlaces& places) {
  // The same byte limit applies to stdout and to stderr, and the time limit comes from `places`.
  auto run = sys::run_captured(program, arguments, places.time_limit, kOutputLimit, kOutputLimit);
  if (!run) return core::refuse("启动渲染器失败 (" + program.string() + ")", sys::describe(run.error()));
  if (run->timed_out) {
    // Rounded up, so a limit of 1500 ms is reported as 2 seconds.
    auto seconds = std::chrono::ceil<std::chrono::seconds>(places.time_limit).count();
    return render_failed("渲染器 " + std::to_string(seconds) + " 秒内没有结束，已被终止");
  }
  std::string out_text = core::lossy_utf8(run->out);
  std::string err_text = core::lossy_utf8(run->err);
  std::string_view out = core::trim_unicode_whitespace(out_text);
  std::string_view err = core::trim_unicode_whitespace(err_text);
  // A run that did not exit normally, or exited nonzero, reports its trimmed stderr, or its stdout
  // when stderr is empty.
  if (!run->exited || run->status != 0) return render_failed(err.empty() ? out : err);

  auto answer = core::read_json(out);
  if (!answer) return core::refuse("解析渲染结果失败", answer.error());
  RenderVorrinDiagramResult result;
  result.used_sidecar = used_sidecar;
  // All three keys must hold strings. An answer that is not an object fails at the first key,
  // "gif".
  for (auto [key, target] : {std::pair<const char*, std::string*>{"gif", &result.gif},
                             {"png", &result.png},
                             {"excalidraw", &result.excalidraw}}) {
    const core::Json* member = nullptr;
    if (answer->is_object()) {
      auto found = answer->find(key);
      if (found != answer->end()) member = &*found;
    }
    if (!member || !member->is_string()) return core::refuse("渲染结果缺少 " + std::string(key));
    *target = member->get<std::string>();
  }
  // Paths are checked only after all three have been read, so a missing key is reported before a
  // path outside the folder.
  for (auto [key, answered] : {std::pair<const char*, const std::string*>{"gif", &result.gif},
                               {"png", &result.png},
                               {"excalidraw", &result.excalidraw}}) {
    if (auto inside = check_output(key, *answered, out_dir); !inside) return std::unexpected(inside.error());
  }
  return result;
}

core::Result<RenderVorrinDiagramResult> render_vorrin_diagram(const RenderVorrinDiagramRequest& request,
                                                                            const RendererPlaces& places) {
  std::filesystem::path spec;
  std::optional<std::filesystem::path> work;
  // specPath takes precedence when both it and specJson are non-blank.
  if (!blank(request.spec_path)) {
    spec = *request.spec_path;
  } else if (!blank(request.spec_json)) {
    auto folder = places.new_work_folder();
    if (!folder) return std::unexpected(folder.error());
    work = *folder;
    spec = *work / "spec.json";
    // The inline spec is written by atomic replace with mode 0600.
    if (auto written = sys::atomic_replace(spec, core::new_write_temp_name(), *request.spec_json, 0600); !written) {
      return core::refuse("写入 Spec 失败", sys::describe(written.error()));
    }
  } else {
    return core::refuse("缺少 specPath 或 specJson");
  }
  // This check applies to both branches, so a specPath that names no regular file is refused
  // before anything runs.
  if (!names_regular_file(spec)) return core::refuse("Spec 文件不存在", spec.string());

  std::filesystem::path out_dir;
  if (!blank(request.out_dir)) {
    out_dir = *request.out_dir;
    if (auto made = sys::create_folders(out_dir, 0755); !made) {
      return core::refuse("创建输出目录失败", sys::describe(made.error()));
    }
  } else if (work) {
    out_dir = *work;
  } else {
    // A spec given by path without outDir gets a fresh work folder of its own.
    auto folder = places.new_work_folder();
    if (!folder) return std::unexpected(folder.error());
    out_dir = *folder;
  }
  std::string basename = blank(request.basename) ? kDefaultBasename : *request.basename;
  std::vector<std::string> arguments{"--spec", spec.string(), "--outdir", out_dir.string(), "--basename", basename,
                                     "--check"};

  // A present program that fails is reported as it failed: falling back to the script
  // would hide a broken install behind a slower, different renderer.
  if (auto sidecar = find_vorrin_sidecar(places)) return run_vorrin_renderer(*sidecar, arguments, true, out_dir, places);
  auto script = find_vorrin_dev_script(places);
  if (!script) return core::refuse(renderer_not_found(places));
  // The script path becomes the first argument, so the interpreter runs it with the renderer's
  // flags after it.
  arguments.insert(arguments.begin(), script->string());
  for (const char* name : kInterpreters) {
    auto interpreter = sys::find_program_on_path(name, places.search_path);
    if (!interpreter) continue;
    // When a run fails, the next interpreter is tried. If none is found or all of them fail, the
    // kNoPython text is returned and the individual run errors are not.
    if (auto rendered = run_vorrin_renderer(*interpreter, arguments, false, out_dir, places)) return rendered;
  }
  return core::refuse(kNoPython);
}

VorrinRendererStatus vorrin_renderer_status(const RendererPlaces& places) {
  return {find_vorrin_sidecar(places), find_vorrin_dev_script(places)};
}

// OrderedJson keeps insertion order, so keys come out as gif, png, excalidraw, usedSidecar.
core::OrderedJson render_result_to_value(const RenderVorrinDiagramResult& result) {
  core::OrderedJson value = core::OrderedJson::object();
  value["gif"] = result.gif;
  value["png"] = result.png;
  value["excalidraw"] = result.excalidraw;
  value["usedSidecar"] = result.used_sidecar;
  return value;
}

// Each "Ready" flag is true exactly when the matching path is present; an absent path is sent as
// null.
core::Json renderer_status_to_value(const VorrinRendererStatus& status) {
  auto path_or_null = [](const std::optional<std::filesystem::path>& path) {
    return path ? core::Json(path->string()) : core::Json(nullptr);
  };
  core::Json value = core::Json::object();
  value["devScriptPath"] = path_or_null(status.dev_script_path);
  value["devScriptReady"] = status.dev_script_path.has_value();
  value["sidecarPath"] = path_or_null(status.sidecar_path);
  value["sidecarReady"] = status.sidecar_path.has_value();
  return value;
}

}  // namespace qvl::app
