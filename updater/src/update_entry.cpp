/*
 * Parses the command line and dispatches one operation. The install folder and owner are required
 * first, even for an unknown operation. "--launcher" is read up front because it changes what
 * prepare, stage and verify do. update_main turns the result into the exit status and prints the
 * failure text.
 */
#include "update_entry.h"

#include <cstdio>
#include <filesystem>

#include "install_payload.h"
#include "prepare_update.h"
#include "stage_pair.h"
#include "uninstall_payloads.h"
#include "update_lease.h"
#include "update_options.h"
#include "verify_update.h"

namespace qvl::update {

namespace fs = std::filesystem;

namespace {

// The files of "stage" and "verify": "--app" and "--mcp", and in the launcher form
// "--launcher" with "--version".
struct PackageFiles {
  fs::path app;
  fs::path mcp;
  // Set only in the launcher form; version stays empty without it.
  std::optional<fs::path> launcher;
  std::string version;
};

UpdateResult<PackageFiles> package_files(const std::vector<std::string>& arguments,
                                         const std::optional<std::string>& launcher) {
  auto app = option_value(arguments, "--app");
  if (!app) return std::unexpected(app.error());
  auto mcp = option_value(arguments, "--mcp");
  if (!mcp) return std::unexpected(mcp.error());
  PackageFiles files{*app, *mcp, std::nullopt, {}};
  if (launcher) {
    auto version = option_value(arguments, "--version");
    if (!version) return std::unexpected(version.error());
    files.launcher = fs::path(*launcher);
    files.version = std::move(*version);
  }
  return files;
}

}  // namespace

UpdateResult<void> run_update(const std::vector<std::string>& arguments) {
  auto install_text = option_value(arguments, "--install-dir");
  if (!install_text) return std::unexpected(install_text.error());
  auto owner_text = option_value(arguments, "--owner");
  if (!owner_text) return std::unexpected(owner_text.error());
  // The owner is parsed before the operation is looked at, so a bad owner fails even for an
  // unknown operation.
  auto owner = parse_owner(*owner_text);
  if (!owner) return std::unexpected(owner.error());
  auto launcher = optional_value(arguments, "--launcher");

  // With only the program name, the operation is empty and ends in kUnknownOperation.
  const std::string operation = arguments.size() > 1 ? arguments[1] : std::string();
  fs::path install(*install_text);

  if (operation == "prepare") {
    std::optional<fs::path> new_launcher;
    if (launcher) new_launcher = fs::path(*launcher);
    return prepare_update(install, *owner, new_launcher, wait_limit_seconds(arguments));
  }
  if (operation == "cancel") return cancel_update(install, *owner);
  if (operation == "uninstall-payloads") return uninstall_payloads(install, *owner);
  if (operation == "install-payload") {
    // install-payload requires "--launcher" and "--version"; each missing option fails with
    // option_value's error.
    auto mcp = option_value(arguments, "--mcp");
    if (!mcp) return std::unexpected(mcp.error());
    auto new_launcher = option_value(arguments, "--launcher");
    if (!new_launcher) return std::unexpected(new_launcher.error());
    auto version = option_value(arguments, "--version");
    if (!version) return std::unexpected(version.error());
    return install_payload(install, *owner, *mcp, *new_launcher, *version);
  }
  if (operation == "stage" || operation == "verify") {
    auto files = package_files(arguments, launcher);
    if (!files) return std::unexpected(files.error());
    bool stage = operation == "stage";
    // Without "--launcher" the "--mcp" file is the whole MCP program. With it, "--mcp" is the tool
    // server, passed as server_file.
    if (!files->launcher) {
      return stage ? stage_pair(install, *owner, files->app, files->mcp)
                   : verify_pair(install, *owner, files->app, files->mcp);
    }
    return stage ? stage_with_launcher(install, *owner, files->app, files->mcp, *files->launcher, files->version)
                 : verify_with_launcher(install, *owner, files->app, files->mcp, *files->launcher,
                                        files->version);
  }
  return failure(std::string(kUnknownOperation));
}

int update_main(const std::vector<std::string>& arguments) {
  auto done = run_update(arguments);
  if (done) return 0;
  std::string line = done.error().message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // The exit status is the failure's own code, for example kExitAppRunning from prepare; success
  // is 0.
  return done.error().code;
}

}  // namespace qvl::update
