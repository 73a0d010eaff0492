#pragma once

// An install folder as the update installer lays one out, in a real temporary folder, for
// the tests of the install checks, the launcher and the tool server.

#include <filesystem>
#include <string>

#include "base/sha256.h"
#include "install/install_records.h"
#include "temp_dir.h"

namespace qvl::testing {

// A bundle record ("mcp/current.json", or the pair's "server") as the installer writes it.
inline std::string bundle_text(const core::Bundle& b) {
  return R"({"version":")" + b.version + R"(","serverSha256":")" + b.serverSha256 +
         R"(","appSha256":")" + b.appSha256 + R"(","launcherSha256":")" + b.launcherSha256 +
         R"("})";
}

// Version 1.4.3: the desktop program "quorvel" (bytes "app"), the launcher "qvl-mcp" (bytes
// `launcher`) and the tool server at `server_place` (bytes "server 1.4.3"), with `bundle`
// holding their hashes. With `records`, "mcp/current.json" and ".qvl-pair.json" agree with
// `bundle`; without, neither is written.
struct InstallFolder {
  TempDir dir;
  TempDir outside;  // a folder beside the install, for links that leave it
  std::filesystem::path server;
  core::Bundle bundle;

  explicit InstallFolder(const std::string& launcher = "launcher", bool records = true,
                         const std::string& server_place = "mcp/1.4.3/qvl-mcp-server")
      : server(dir / server_place),
        bundle{"1.4.3", core::sha256_hex("server 1.4.3"), core::sha256_hex("app"),
               core::sha256_hex(launcher)} {
    dir.write("quorvel", "app");
    dir.write("qvl-mcp", launcher);
    dir.write(server_place, "server 1.4.3");
    if (records) write_records();
  }

  // current.json and a pair that agree with `bundle`.
  void write_records() const {
    write_current(bundle);
    write_pair(bundle_text(bundle));
  }
  void write_current(const core::Bundle& b) const { dir.write("mcp/current.json", bundle_text(b)); }
  // A pair that agrees with the desktop program and the launcher, with `server_json` as
  // its "server" member as written.
  void write_pair(const std::string& server_json) const {
    dir.write(".qvl-pair.json", R"({"app":")" + bundle.appSha256 + R"(","mcp":")" +
                                    bundle.launcherSha256 + R"(","server":)" + server_json + "}");
  }
  void write_pair(const core::Bundle& server_bundle) const { write_pair(bundle_text(server_bundle)); }
  const std::filesystem::path& path() const { return dir.path(); }
};

}  // namespace qvl::testing
