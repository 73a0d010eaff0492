#include "import_commands.h"

#include "markdown_import.h"
#include "shared_config_dir.h"

namespace qvl::app {
namespace {

BodyResult import_external_markdown_body(DecodedArguments& arguments, AppHandle&) {
  auto note = import_external_markdown(shared_config_dir(), arguments.text(0), arguments.text(1),
                                       arguments.optional_text(2));
  if (!note) return std::unexpected(note.error());
  return json_result(core::Json(std::move(*note)));
}

}  // namespace

std::expected<void, std::string> register_import_commands(CommandRegistry& registry) {
  return registry.add("import_external_markdown", import_external_markdown_body);
}

}  // namespace qvl::app
