#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/fault.h"
#include "base/json.h"
#include "settings/cache_folder.h"

namespace qvl::app {

// The page's "request" of render_vorrin_diagram; an absent key and null are both none.
struct RenderVorrinDiagramRequest {
  std::optional<std::string> spec_path;
  std::optional<std::string> spec_json;
  std::optional<std::string> out_dir;
  std::optional<std::string> basename;
};

// The renderer's three output paths as it answered them, and whether the installed
// program (rather than the development script) made them.
struct RenderVorrinDiagramResult {
  std::string gif;
  std::string png;
  std::string excalidraw;
  bool used_sidecar = false;
};

// What the renderer lookup found; each path is none when nothing was found there.
struct VorrinRendererStatus {
  std::optional<std::filesystem::path> sidecar_path;
  std::optional<std::filesystem::path> dev_script_path;
};

// Where the renderer is looked for and how it is run. The program's own places come from
// default_renderer_places(cache); tests put their own renderer and limit in.
struct RendererPlaces {
  // The folder the install puts the program's resources in; none when it cannot be named.
  std::optional<std::filesystem::path> resource_folder;
  // The source tree's renderer folder: set in development builds only, so an installed
  // program never runs a script or program from a build machine's path.
  std::optional<std::filesystem::path> dev_folder;
  // The PATH value the interpreters are looked for in.
  std::string search_path;
  // A new private folder for one render's specification and output (mode 0700, a fresh
  // name every call, so two renders never share one and no other user can plant files).
  std::function<core::Result<std::filesystem::path>()> new_work_folder;
  // A renderer still running after this is killed and the render fails.
  std::chrono::milliseconds time_limit = std::chrono::seconds(180);
};

// The program's own: its resource folder, PATH, and work folders in the cache folder `cache`.
RendererPlaces default_renderer_places(const CacheFolder& cache);

// Decodes the request from an object (unknown keys ignored) or an array of exactly four
// values in field order; each value a text or null. The error is the reason the page sees.
std::expected<RenderVorrinDiagramRequest, std::string> render_request_from_value(const core::Json& value);

// The first of "vorrin-render" and "vorrin-render-x86_64-unknown-linux-gnu" in the
// resource folder, then in the development folder's "bin", that is a regular file.
std::optional<std::filesystem::path> find_vorrin_sidecar(const RendererPlaces& places);
// The development folder's "../vendor/vorrin-animated-architecture-diagram/scripts/
// render_animated_diagram.py" when it is a regular file.
std::optional<std::filesystem::path> find_vorrin_dev_script(const RendererPlaces& places);

// Runs `program` with `arguments` (standard input empty, both outputs read while it runs,
// killed past the time limit) and reads its answer. The three answered paths are accepted
// only when each names a regular file inside `out_dir`: the renderer is an outside
// program, and the page copies what it names into the vault.
core::Result<RenderVorrinDiagramResult> run_vorrin_renderer(const std::filesystem::path& program,
                                                                          const std::vector<std::string>& arguments,
                                                                          bool used_sidecar,
                                                                          const std::filesystem::path& out_dir,
                                                                          const RendererPlaces& places);

// The whole render: the specification file, the output folder, the lookup and the run.
// Fails with the text the page shows; files made before a failure stay.
core::Result<RenderVorrinDiagramResult> render_vorrin_diagram(const RenderVorrinDiagramRequest& request,
                                                                            const RendererPlaces& places);

VorrinRendererStatus vorrin_renderer_status(const RendererPlaces& places);

// {gif, png, excalidraw, usedSidecar} in that order.
core::OrderedJson render_result_to_value(const RenderVorrinDiagramResult& result);
// The status with its keys in byte order, paths null when not found.
core::Json renderer_status_to_value(const VorrinRendererStatus& status);

}  // namespace qvl::app
