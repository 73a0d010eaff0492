/*
 * Registers the two page commands over one shared copy of `places`. The render command runs the
 * whole render and answers the result value or the failure text; the status command answers the
 * renderer lookup.
 */
#include "diagrams/diagram_renderer_commands.h"

#include <memory>

namespace qvl::app {

std::expected<void, std::string> register_diagram_renderer_commands(CommandRegistry& registry, RendererPlaces places) {
  // One immutable copy held by both lambdas, so every copy the registry keeps of either command
  // reads the same places.
  auto shared = std::make_shared<const RendererPlaces>(std::move(places));
  auto render = [shared](RenderVorrinDiagramArgs& arguments, AppHandle&) -> BodyResult {
    auto rendered = render_vorrin_diagram(arguments.request, *shared);
    if (!rendered) return std::unexpected(rendered.error());
    return json_result(render_result_to_value(*rendered));
  };
  auto status = [shared](NoArguments&, AppHandle&) -> BodyResult {
    return json_result(renderer_status_to_value(vorrin_renderer_status(*shared)));
  };
  if (auto added = registry.add<RenderVorrinDiagramArgs>("render_vorrin_diagram", render); !added) return added;
  return registry.add<NoArguments>("vorrin_renderer_status", status);
}

}  // namespace qvl::app
