#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace qvl::app {

// The imports of outside files running in this process, by import key (vault and source).
// Guards one source against being imported into one vault twice at once where no vault
// operation lock is in force. The mutex is held only to test, add and remove a key, never
// while a file is read, written or copied.
class InFlightImports {
 public:
  // Adds `key` and answers true, or answers false when an import holds it already.
  bool try_add(const std::string& key);
  void remove(const std::string& key);
  bool holds(const std::string& key);

 private:
  std::mutex mutex_;
  std::set<std::string, std::less<>> keys_;
};

// The one set of the process, made empty on first use.
InFlightImports& in_flight_imports();

}  // namespace qvl::app
