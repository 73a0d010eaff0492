#pragma once

#include <expected>
#include <string>

#include "commands/command_registry.h"
#include "diagrams/diagram_renderer.h"

namespace qvl::app {

template <>
struct ArgumentRecord<RenderVorrinDiagramRequest> {
  static constexpr std::string_view kName = "RenderVorrinDiagramRequest";
  static std::expected<RenderVorrinDiagramRequest, std::string> read(const core::Json& value) {
    return render_request_from_value(value);
  }
};

struct RenderVorrinDiagramArgs {
  RenderVorrinDiagramRequest request;
  static constexpr auto kArguments = std::tuple{argument("request", &RenderVorrinDiagramArgs::request)};
};

// render_vorrin_diagram and vorrin_renderer_status, looking for
// the renderer in `places`.
// The program's own places are default_renderer_places(cache).
std::expected<void, std::string> register_diagram_renderer_commands(CommandRegistry& registry, RendererPlaces places);

}  // namespace qvl::app
