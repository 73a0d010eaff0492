#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/fault.h"
#include "vault/canonical_vault.h"

namespace qvl::app {

inline constexpr std::string_view kNoteOutsideVault = "笔记不在当前笔记库内";
inline constexpr std::string_view kTargetNotAbsolute = "目标路径必须是绝对路径";
inline constexpr std::string_view kOutsideVault = "不允许操作笔记目录外的文件";

// The vault folder the page names, resolved: it must be an existing folder (links
// followed), else "笔记目录不存在: {vault}"; a folder that cannot be resolved gives
// "笔记目录无效: {system text}".
core::Result<core::CanonicalVault> resolve_vault_root(std::string_view vault);

// The vault-relative path ("/" separators) of the existing note `note`, both resolved
// first, so a link inside the vault that leads out is out. Refusals: the vault's texts;
// "笔记路径无效: {system text}" when the note cannot be resolved (it does not exist);
// kNoteOutsideVault for anything not strictly below the vault, the vault itself included.
core::Result<std::string> note_relative_path(std::string_view vault, std::string_view note);

// Checks a place where a command is about to create, replace, move or delete something.
// Only checks: nothing is created, so a refused command leaves the disk as it was and a
// writer makes the folders it needs itself. Answers where to act:
// - an existing target (links followed): its canonical path, which must lie in the vault;
// - a missing one: the canonical path of its nearest existing ancestor (which must lie in
//   the vault) joined with the missing names, none of which may be "..".
// A name that exists only as a link leading nowhere cannot be judged and is refused with
// "路径无效: {system text}", so a writer never lands on its target.
// Refusals: the vault's texts, kTargetNotAbsolute, kOutsideVault. ("/" exists and lies
// outside every vault, so no target here lacks a parent folder.)
core::Result<std::filesystem::path> resolve_target_in_vault(std::string_view vault, std::string_view target);

// Where `target` (absolute) is, as resolve_target_in_vault answers it but for any folder:
// an existing target's canonical path, else its nearest existing ancestor's canonical
// path joined with the missing names (none of them ".."). Refusals: kTargetNotAbsolute,
// kOutsideVault (a U+0000 or ".."), "路径无效: {system text}".
core::Result<std::filesystem::path> resolve_target_path(std::string_view target);

// Whether `candidate` is `base` or lies below it, whole components compared exactly
// (letter case matters; "/v/Notes2" is not within "/v/Notes"); repeated "/" and "."
// ignored. Textual: both sides are expected in the same (canonical) form, and a ".."
// in either answers false.
bool path_within(const std::filesystem::path& base, const std::filesystem::path& candidate);

// The text by which two outside-file paths name the same file: white space trimmed at
// both ends, then every leading and trailing double quote removed. The rest is kept as
// it is: Linux file systems tell "A.md" from "a.md" and "\" is part of a name, so folding
// either would make two different files one.
std::string windows_path_key(std::string_view text);

// A path's text with "/" separators, which on Linux is the path's own text: a "\" there
// is part of a name (walks skip such names) and is never turned into a separator.
std::string slash_path_string(const std::filesystem::path& path);

}  // namespace qvl::app
