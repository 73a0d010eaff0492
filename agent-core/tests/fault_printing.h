#pragma once

#include <ostream>

#include "base/fault.h"

namespace qvl::core {

// A failed expectation on a Result shows the fault's text instead of its bytes.
inline void PrintTo(const Fault& fault, std::ostream* out) { *out << fault_to_string(fault); }

}  // namespace qvl::core
