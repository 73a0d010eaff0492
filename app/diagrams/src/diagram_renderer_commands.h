#pragma once

#include <expected>
#include <string>

#include "command_registry.h"
#include "diagram_renderer.h"

namespace qvl::app {

// render_vorrin_diagram and vorrin_renderer_status with their request record, looking for
// the renderer in `places`.
std::expected<void, std::string> register_diagram_renderer_commands(CommandRegistry& registry, RendererPlaces places);
// The same with the program's own places (default_renderer_places()).
std::expected<void, std::string> register_diagram_renderer_commands(CommandRegistry& registry);

}  // namespace qvl::app
