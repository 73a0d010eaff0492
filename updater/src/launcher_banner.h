#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "exit_failure.h"

namespace qvl::update {

// The questions qvl-update asks a program at the launcher's path, each in a child run of
// its own with an empty standard input. Every child gets at most kChildLimit to end; one
// that does not is killed and counts as no answer, as does one that writes more than a
// banner can hold.

// "--launcher-version": the whole standard output when the run ended with status 0 and
// it begins with "qvl-mcp-launcher "; otherwise none.
std::optional<std::string> launcher_version_banner(const std::filesystem::path& launcher);

// Whether `new_launcher`'s banner is present and byte-identical to `installed_banner`.
bool same_launcher_banner(const std::filesystem::path& new_launcher,
                          const std::string& installed_banner);

// Whether the installed launcher stays in place for `new_launcher`: no launcher installed:
// false; the same bytes: true; else true only when ".qvl-pair.json" names the installed
// launcher as accepted and both report the same banner. Read errors of the two launchers
// are errors.
UpdateResult<bool> launcher_unchanged(const std::filesystem::path& install,
                                      const std::filesystem::path& new_launcher);

// The answer to "--update-protocol": whether the program could be asked at all, and
// which of the two answers that count it gave.
enum class UpdateProtocol { NotStarted, Launcher /* "2\n" */, ToolServer /* "1\n" */, Other };
UpdateProtocol ask_update_protocol(const std::filesystem::path& program);

}  // namespace qvl::update
