#include "vault/access.h"

#include <cerrno>
#include <memory>
#include <string_view>
#include <system_error>

#include "permission_bits.h"
#include "canonical_path.h"
#include "create_folders.h"
#include "entry_status.h"
#include "base/identifier.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/record_fields.h"
#include "base/utf8.h"
#include "file_stamp.h"
#include "vault/access_memo.h"
#include "vault/write_atomic.h"

namespace qvl::core {
namespace {

// The grant's members, in the array form's order.
constexpr std::size_t kMemberCount = 10;

std::string wrong_type(std::string_view member, std::string_view expected, const Json& found) {
  return "invalid type for `" + std::string(member) + "`: expected " + std::string(expected) +
         ", found " + std::string(json_type_name(found));
}

FieldRead bool_into(bool& slot) {
  return [&slot](const Json& value, const std::string& name) -> std::optional<std::string> {
    if (!value.is_boolean()) return wrong_type(name, "a boolean", value);
    slot = value.get<bool>();
    return std::nullopt;
  };
}

FieldRead string_into(std::string& slot) {
  return [&slot](const Json& value, const std::string& name) -> std::optional<std::string> {
    if (!value.is_string()) return wrong_type(name, "a string", value);
    slot = value.get_ref<const std::string&>();
    return std::nullopt;
  };
}

FieldRead strings_into(std::vector<std::string>& slot) {
  return [&slot](const Json& value, const std::string& name) -> std::optional<std::string> {
    if (!value.is_array()) return wrong_type(name, "an array of strings", value);
    std::vector<std::string> items;
    for (const Json& item : value) {
      if (!item.is_string()) return wrong_type(name, "an array of strings", item);
      items.push_back(item.get_ref<const std::string&>());
    }
    slot = std::move(items);
    return std::nullopt;
  };
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The canonical path of an existing folder named by the user. A NUL byte, which the
// system's path calls would silently cut off, names nothing.
Result<std::filesystem::path> canonical_of(const std::string& text) {
  if (holds_nul(text)) return std::unexpected(io_fault(EINVAL));
  auto canonical = sys::canonical_path(text);
  if (!canonical) return std::unexpected(io_fault(canonical.error()));
  return *canonical;
}

bool is_folder(const std::filesystem::path& path) {
  auto kind = sys::entry_kind(path, sys::LinkAtName::kFollow);
  return kind && *kind == sys::EntryKind::directory;
}

// Image and external folders must be absolute: a relative entry would name a different
// folder in each program, depending on where it was started.
Result<void> check_authorised_folder(const std::string& entry) {
  if (entry.empty() || entry.front() != '/' || holds_nul(entry)) {
    return fail(kInvalidPath, kInvalidGrantFolderMessage);
  }
  auto canonical = canonical_of(entry);
  if (!canonical) return std::unexpected(canonical.error());
  if (!is_folder(*canonical)) return fail(kInvalidPath, kInvalidGrantFolderMessage);
  return {};
}

// A replace keeps the mode of the file it replaces, and the file holds the pipe token:
// an older grant readable by others is narrowed to its owner before the new token goes
// in. Only the mode changes, so a save that fails later still leaves the grant's content
// as it was.
Result<void> keep_private(const std::filesystem::path& file) {
  if (auto dropped = sys::drop_group_other_bits(file); !dropped) return std::unexpected(io_fault(dropped.error()));
  return {};
}

}  // namespace

Access default_access() {
  Access access;
  access.generation = new_identifier();
  access.token = new_identifier();
  return access;
}

OrderedJson access_to_value(const Access& access) {
  OrderedJson out = OrderedJson::object();
  out["enabled"] = access.enabled;
  out["vaultPath"] = access.vault_path;
  out["write"] = access.write;
  out["manage"] = access.manage;
  out["export"] = access.export_;
  out["imageDirectories"] = access.image_directories;
  out["externalDirectories"] = access.external_directories;
  out["exportDirectory"] = access.export_directory;
  out["generation"] = access.generation;
  out["token"] = access.token;
  return out;
}

namespace {

// access_from_value, also telling whether an identifier had to be drawn afresh.
std::expected<Access, std::string> access_from_value_drawing(const Json& value, bool& drew) {
  // Fresh identifiers are drawn only for members the value lacks: a stored grant carries
  // both, and it is read on every tool call.
  Access out;
  // Every member may be absent; the grant's own words for a value that is no record.
  if (!value.is_object() && !value.is_array()) {
    return std::unexpected("invalid type: expected an object, found " + std::string(json_type_name(value)));
  }
  if (value.is_array() && value.size() > kMemberCount) {
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected at most " +
                           std::to_string(kMemberCount) + " values");
  }
  const RecordField fields[kMemberCount] = {
      {"enabled", false, bool_into(out.enabled)},
      {"vaultPath", false, string_into(out.vault_path)},
      {"write", false, bool_into(out.write)},
      {"manage", false, bool_into(out.manage)},
      {"export", false, bool_into(out.export_)},
      {"imageDirectories", false, strings_into(out.image_directories)},
      {"externalDirectories", false, strings_into(out.external_directories)},
      {"exportDirectory", false, string_into(out.export_directory)},
      {"generation", false, string_into(out.generation)},
      {"token", false, string_into(out.token)},
  };
  const RecordForm form{.name = "Access", .min_length = 0, .max_length = kMemberCount};
  if (auto refused = read_record_fields(value, form, fields)) return std::unexpected(std::move(*refused));
  drew = out.generation.empty() || out.token.empty();
  if (out.generation.empty()) out.generation = new_identifier();
  if (out.token.empty()) out.token = new_identifier();
  return out;
}

}  // namespace

std::expected<Access, std::string> access_from_value(const Json& value) {
  bool drew = false;
  return access_from_value_drawing(value, drew);
}

Result<Access> load_access(const std::filesystem::path& config_dir) {
  return load_access(config_dir, AccessMemo::shared());
}

Result<Access> load_access(const std::filesystem::path& config_dir, AccessMemo& memo) {
  std::filesystem::path file = config_dir / kAccessFileName;
  if (auto kept = memo.unchanged(file)) return *std::move(kept);

  // Only a grant file that is not there means no grant: one that cannot be read is a
  // failure to report, not a vault to forget. A FIFO at its name is never opened.
  const std::int64_t clock_before_open = sys::file_clock_now_ns();
  std::string text;
  auto read = sys::read_stamped_file(file, text);
  if (!read) {
    memo.forget(file);
    if (read.error().code == ENOENT) return default_access();
    return std::unexpected(io_fault(read.error()));
  }
  if (!read->stamp.regular) {
    memo.forget(file);
    auto kind = sys::entry_kind(file, sys::LinkAtName::kFollow);
    return std::unexpected(io_fault(kind && *kind == sys::EntryKind::directory ? EISDIR : EINVAL));
  }
  if (auto kept = memo.same_bytes(file, text, *read, clock_before_open)) return *std::move(kept);

  auto value = read_json(text);
  if (!value) {
    memo.forget(file);
    return fail(kConfigError, value.error());
  }
  bool drew = false;
  auto access = access_from_value_drawing(*value, drew);
  if (!access) {
    memo.forget(file);
    return fail(kConfigError, access.error());
  }
  if (drew) {
    memo.forget(file);
  } else {
    memo.remember(file, std::move(text), *read, clock_before_open, *access);
  }
  return *access;
}

Result<Access> save_access(const std::filesystem::path& config_dir, Access access) {
  if (access.enabled) {
    auto vault = canonical_of(access.vault_path);
    if (!vault) return std::unexpected(vault.error());
    if (!is_folder(*vault)) return fail(kInvalidPath, "笔记库不是目录");
    if (!is_valid_utf8(vault->native())) return fail(kInvalidPath, kInvalidGrantFolderMessage);
    access.vault_path = vault->native();

    for (const auto* list : {&access.image_directories, &access.external_directories}) {
      for (const std::string& entry : *list) {
        if (auto checked = check_authorised_folder(entry); !checked) {
          return std::unexpected(checked.error());
        }
      }
    }

    if (access.export_ && access.export_directory.empty()) {
      return fail(kInvalidPath, "请选择导出目录");
    }
    if (!access.export_directory.empty()) {
      if (holds_nul(access.export_directory)) return std::unexpected(io_fault(EINVAL));
      if (auto made = sys::create_folders(access.export_directory, 0755); !made) {
        return std::unexpected(io_fault(made.error()));
      }
      auto canonical = canonical_of(access.export_directory);
      if (!canonical) return std::unexpected(canonical.error());
      access.export_directory = canonical->native();
    }
  }

  access.generation = new_identifier();
  access.token = new_identifier();

  std::filesystem::path file = config_dir / kAccessFileName;
  if (auto tightened = keep_private(file); !tightened) return std::unexpected(tightened.error());
  if (auto written = write_atomic(file, pretty_json(access_to_value(access)), FileMode::kPrivate);
      !written) {
    return std::unexpected(written.error());
  }
  return access;
}

}  // namespace qvl::core
