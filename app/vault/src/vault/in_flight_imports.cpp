/*
 * Implements the process-wide key set, each operation holding the mutex for a single set call.
 */
#include "vault/in_flight_imports.h"

namespace qvl::app {

bool InFlightImports::try_add(const std::string& key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(key).second;
}

void InFlightImports::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.erase(key);
}

bool InFlightImports::holds(const std::string& key) {
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

InFlightImports& in_flight_imports() {
  // The local static is built once, on first call, and is thread-safe under the language rules.
  static InFlightImports imports;
  return imports;
}

}  // namespace qvl::app
