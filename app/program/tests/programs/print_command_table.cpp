// Prints the commands the program registers, as JSON, for the page's check that its typed
// commands name the same commands and arguments:
// [{"name": …, "arguments": [{"key": …, "kind": …, "optional": bool}]}].
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/json.h"
#include "base/json_writer.h"
#include "shell-core/opened_files_commands.h"
#include "program/register_commands.h"

namespace {

using qvl::app::ArgumentKind;

std::string_view kind_name(ArgumentKind kind) {
  switch (kind) {
    case ArgumentKind::kText: return "text";
    case ArgumentKind::kOptionalText: return "optional_text";
    case ArgumentKind::kOptionalU64: return "optional_u64";
    case ArgumentKind::kByteList: return "byte_list";
    case ArgumentKind::kOrderMap: return "order_map";
    case ArgumentKind::kAnyJson: return "any_json";
    case ArgumentKind::kRecord: return "record";
    case ArgumentKind::kOptionalRecord: return "optional_record";
    case ArgumentKind::kRecordList: return "record_list";
  }
  return "unknown";
}

}  // namespace

int main() {
  // No command runs, so the configuration folder is never touched.
  auto registry = qvl::app::register_desktop_commands(qvl::app::app_context_on("/nonexistent/quorvel-config"));
  if (!registry) {
    std::fprintf(stderr, "%s\n", registry.error().c_str());
    return 1;
  }
  // The one command the shell adds itself, beside the subsystems'.
  auto opened = qvl::shell::register_opened_files_commands(**registry, std::make_shared<qvl::shell::OpenedFilesState>());
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().c_str());
    return 1;
  }
  qvl::core::Json table = qvl::core::Json::array();
  for (const auto& [name, command] : (*registry)->commands()) {
    qvl::core::Json arguments = qvl::core::Json::array();
    for (const auto& argument : command.arguments) {
      arguments.push_back({{"key", argument.key}, {"kind", kind_name(argument.kind)}, {"optional", argument.optional()}});
    }
    table.push_back({{"name", name}, {"arguments", arguments}});
  }
  std::puts(qvl::core::compact_json(table).c_str());
}
