#include "vault/binding_record.h"

#include "base/json.h"
#include "base/json_writer.h"
#include "remove_entry.h"
#include "vault/write_atomic.h"

namespace qvl::core {

Result<void> write_binding_record(const std::filesystem::path& config_dir, const std::filesystem::path& vault) {
  const auto file = config_dir / kBindingRecordFileName;
  std::string text = "{}";
  try {
    text = pretty_json(Json{{"vault", vault.string()}});
  } catch (const Json::exception&) {
    // A path that is not UTF-8 is left out; only the new stamp matters.
  }
  auto written = write_atomic(file, text, FileMode::kPrivate);
  // An old record left in place would vouch for a binding that is gone.
  if (!written) (void)sys::remove_entry(file);
  return written;
}

}  // namespace qvl::core
