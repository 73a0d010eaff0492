/*
 * Builds the get_status answer by copying the grant's rights, generation, vault path and export
 * directory beside the fixed protocol and capability members.
 */
#include "tools/get_status.h"

namespace qvl::core {

Json get_status(const Access& access) {
  return Json{
      {"enabled", true},
      {"vault", access.vault_path},
      {"write", access.write},
      {"manage", access.manage},
      {"export", access.export_},
      {"generation", access.generation},
      {"protocol", kToolProtocol},
      {"exportDirectory", access.export_directory},
      {"exportCapabilities", Json{{"dateSection", true}, {"fileName", true}}},
  };
}

}  // namespace qvl::core
