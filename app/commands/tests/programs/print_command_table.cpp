// Prints the program's command table as JSON, for the page's check that its typed commands
// name the same commands and arguments:
// [{"name": …, "arguments": [{"key": …, "kind": …, "optional": bool}]}].
#include <cstdio>
#include <string_view>

#include "base/json.h"
#include "base/json_writer.h"
#include "command_table.h"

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

// Absent (or null) is a valid value of these; every other kind must be sent.
bool optional(ArgumentKind kind) {
  return kind == ArgumentKind::kOptionalText || kind == ArgumentKind::kOptionalU64 ||
         kind == ArgumentKind::kOptionalRecord;
}

}  // namespace

int main() {
  qvl::core::Json table = qvl::core::Json::array();
  for (const auto& command : qvl::app::command_table()) {
    qvl::core::Json arguments = qvl::core::Json::array();
    for (const auto& argument : command.arguments) {
      arguments.push_back({{"key", argument.key}, {"kind", kind_name(argument.kind)}, {"optional", optional(argument.kind)}});
    }
    table.push_back({{"name", command.name}, {"arguments", arguments}});
  }
  std::puts(qvl::core::compact_json(table).c_str());
}
