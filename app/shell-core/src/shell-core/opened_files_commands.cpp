/*
 * Exposes OpenedFilesState to the page as the take_opened_files command.
 */
#include "shell-core/opened_files_commands.h"

namespace qvl::shell {

std::expected<void, std::string> register_opened_files_commands(app::CommandRegistry& registry,
                                                                std::shared_ptr<OpenedFilesState> state) {
  return registry.add<app::NoArguments>("take_opened_files",
                                        [state](app::NoArguments&, app::AppHandle&) -> app::BodyResult {
                                          // The state is captured by shared pointer, so the
                                          // handler keeps it alive. Each call drains the state, so
                                          // a second call answers [].
                                          core::Json files = core::Json::array();
                                          for (auto& path : state->take()) files.push_back(std::move(path));
                                          return app::json_result(files);
                                        });
}

}  // namespace qvl::shell
