/*
 * Questions a launcher by running it as a captured child and decides whether the installed
 * launcher can stay. The banner is the child's whole output when it starts with the prefix.
 * launcher_unchanged compares byte digests first; failing that, it requires the pair record to
 * name the installed launcher and both banners to match. ask_update_protocol maps exact answers to
 * UpdateProtocol.
 */
#include "launcher_banner.h"

#include <chrono>

#include "captured_run.h"
#include "file_free.h"
#include "package_file.h"
#include "install/install_file.h"
#include "install/install_records.h"
#include "install/program_names.h"

namespace qvl::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kBannerPrefix = "qvl-mcp-launcher ";
// A banner or an answer is one short line; this is generous.
constexpr std::size_t kOutputLimit = 64 * 1024;
constexpr std::chrono::milliseconds kChildLimit = 10s;

std::optional<sys::CapturedRun> ask(const fs::path& program, const char* question) {
  auto run = sys::run_captured(program, {question}, kChildLimit, kOutputLimit);
  // A run that could not start, outlived kChildLimit or wrote more than kOutputLimit gives no
  // answer.
  if (!run || run->timed_out || run->out_truncated) return std::nullopt;
  return std::move(*run);
}

}  // namespace

std::optional<std::string> launcher_version_banner(const fs::path& launcher) {
  auto run = ask(launcher, "--launcher-version");
  if (!run || !run->exited || run->status != 0) return std::nullopt;
  if (!run->out.starts_with(kBannerPrefix)) return std::nullopt;
  return std::move(run->out);
}

bool same_launcher_banner(const fs::path& new_launcher, const std::string& installed_banner) {
  auto banner = launcher_version_banner(new_launcher);
  return banner && *banner == installed_banner;
}

UpdateResult<bool> launcher_unchanged(const fs::path& install, const fs::path& new_launcher) {
  fs::path installed = install / core::kLauncherProgram;
  auto present = path_exists(installed);
  if (!present) return std::unexpected(present.error());
  if (!*present) return false;

  auto installed_digest = file_digest(installed);
  if (!installed_digest) return std::unexpected(installed_digest.error());
  auto new_digest = file_digest(new_launcher);
  if (!new_digest) return std::unexpected(new_digest.error());
  if (*installed_digest == *new_digest) return true;

  auto pair_bytes = core::read_install_file(install / core::kPairFile);
  // If the pair record is missing, unreadable, or names another digest as "mcp", the installed
  // launcher was never accepted. Its banner is then not trusted, and the launcher changes.
  if (!pair_bytes) return false;
  auto pair = core::parse_pair(*pair_bytes);
  if (!pair || pair->mcp != *installed_digest) return false;

  auto banner = launcher_version_banner(installed);
  if (!banner) return false;
  return same_launcher_banner(new_launcher, *banner);
}

UpdateProtocol ask_update_protocol(const fs::path& program) {
  auto run = sys::run_captured(program, {"--update-protocol"}, kChildLimit, kOutputLimit);
  if (!run) return UpdateProtocol::NotStarted;
  // NotStarted only when no child ran; a timeout, a signal or a non-zero status is Other. Answers
  // match exactly, so "2" without a line feed is Other.
  if (run->timed_out || !run->exited || run->status != 0) return UpdateProtocol::Other;
  if (run->out == "2\n") return UpdateProtocol::Launcher;
  if (run->out == "1\n") return UpdateProtocol::ToolServer;
  return UpdateProtocol::Other;
}

}  // namespace qvl::update
