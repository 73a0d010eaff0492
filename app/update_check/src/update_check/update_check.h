#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"
#include "base/json.h"
#include "update_check/update_manifest.h"

namespace qvl::app {

// The answer of `check_for_update`.
struct UpdateCheckResult {
  bool update_available = false;
  std::string current_version;
  std::string latest_version;
  std::string download_url;
  std::vector<std::string> release_notes;
  bool used_fallback = false;
  // Why the built-in copy was used; none when the published manifest was.
  std::optional<std::string> status_message;
};

// The answer for `manifest`. When both texts are versions, a newer version is announced
// when the published one is greater; otherwise whenever the two texts differ (white space
// around them aside).
UpdateCheckResult build_update_result(const UpdateManifest& manifest, std::string_view current_version,
                                      bool used_fallback, std::optional<std::string> status_message);

// {"update_available", "current_version", "latest_version", "download_url",
//  "release_notes", "used_fallback", "status_message"} in this order.
core::OrderedJson update_result_to_value(const UpdateCheckResult& result);

// One GET of `manifest_url` (15 s in all, at most 5 redirects and those to https only,
// 1 MiB of body), compared with `current_version`. When the manifest cannot be fetched
// or read, the built-in copy answers and the status message says why. Fails only when
// the request cannot be built or the built-in copy cannot be read.
core::Result<UpdateCheckResult> check_for_update(std::string_view manifest_url, std::string_view current_version);

}  // namespace qvl::app
