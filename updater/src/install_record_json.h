#pragma once

#include <string>

#include "install/install_records.h"

namespace qvl::update {

// The install records as the installer writes them: compact JSON without spaces or a
// final line feed, members in record order.
//   Bundle: {"version":..,"serverSha256":..,"appSha256":..,"launcherSha256":..}
//   Pair:   {"app":..,"mcp":..} with ,"server":<Bundle> only when there is one
void serialize_bundle(const core::Bundle& bundle, std::string& out);
std::string bundle_json(const core::Bundle& bundle);
std::string pair_json(const core::Pair& pair);

}  // namespace qvl::update
