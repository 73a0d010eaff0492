#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/fault.h"

namespace qvl::app {

// The maker's "version.json", as published and as built into the program. Only these
// members are read; the others are carried by the file and ignored here.
struct UpdateManifest {
  std::string version;
  std::string download_url;
  std::optional<std::string> download_url_arm64;
  std::vector<std::string> release_notes;
};

// Reads a manifest: one JSON object (keys in any order, a repeated key refused, nothing
// but white space after it) with the text "version" and "downloadUrl", "downloadUrlArm64"
// a text or null, "releaseNotes" a list of texts (absent means empty). The error is the
// reader's message.
std::expected<UpdateManifest, std::string> read_update_manifest(std::string_view text);

// The copy of the manifest published with this version, as compiled in.
std::string_view builtin_update_manifest_text();
// That copy read; the failure is "读取内置更新信息失败: " and the reader's message.
core::Result<UpdateManifest> builtin_update_manifest();

}  // namespace qvl::app
