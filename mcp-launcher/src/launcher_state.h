#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "file_digest_cache.h"
#include "file_stamp.h"
#include "record_file_cache.h"
#include "server_handler.h"
#include "upstream_slot.h"

namespace qvl::launcher {

inline constexpr std::string_view kDefaultInstructions =
    "仅操作授权笔记库；先读取 revision 与章节定位，再写入。同一操作重试沿用 operationId；批量清单必须经使用者"
    "确认。UPDATE_IN_PROGRESS 时等待安装完成再重试。不要删除笔记或读取 API Key。";

// What the launcher announces until a tool server has completed its handshake: tools
// only, name "qvl-notes", version "launcher-0.1.0" and its own instructions. The
// protocol version is the MCP library's negotiation.
mcp::ServerInfo default_server_info();

// The launcher's state, built once per process and shared by every request.
struct LauncherState {
  LauncherState(std::filesystem::path launcher_folder, std::string config_folder)
      : launcher_dir(std::move(launcher_folder)), config_dir(std::move(config_folder)) {}

  const std::filesystem::path launcher_dir;  // the install folder the launcher runs from
  const std::string config_dir;              // as given on the command line, handed on unchanged

  UpstreamSlot upstream;
  // Numbers the tool servers started, so a pin can tell which one it was checked with.
  std::uint64_t upstreams_started = 0;  // under the upstream slot's lock

  // The programs' digests and the records' bytes for the install check of every request.
  FileDigestCache install_digests;
  RecordFileCache install_records;

  // What "initialize" and "server/discover" answer; replaced after each new handshake.
  std::shared_mutex info_mutex;
  mcp::ServerInfo initialize_info = default_server_info();

  // The vault this process is pinned to: set by the first call whose get_status reports
  // one, never emptied while the process lives.
  std::mutex pin_mutex;
  std::optional<std::filesystem::path> pinned_vault;

  // What the last get_status that passed the pin rested on. While the grant file keeps
  // its stamp, the desktop program's binding record (when its agent socket is there) keeps
  // its own, and the same tool server answers, its get_status reports the same vault, so a
  // call needs no get_status of its own; the reported text is still resolved again on
  // every call.
  struct PinGround {
    sys::FileStamp grant;
    std::optional<sys::FileStamp> binding;  // none: no desktop program could answer

    bool operator==(const PinGround&) const = default;
  };
  struct PinBasis {
    PinGround ground;
    std::uint64_t upstream = 0;
    std::string vault;
  };
  std::optional<PinBasis> pin_basis;  // under pin_mutex

  // How long a new tool server has for its handshake, and how long a stopped one is
  // waited for. Tests shorten them; the program keeps these.
  std::chrono::milliseconds handshake_limit{10'000};
  std::chrono::milliseconds stop_wait{5'000};
  // How long before the check the grant's (and the binding record's) change time must lie
  // for a pin to rest on its stamp (see FileDigestCache for why).
  std::chrono::nanoseconds grant_settle{sys::kStampSettleNs};
};

// A full copy of `initialize_info`, taken under its read lock: a replacement afterwards
// does not change a copy already handed out.
mcp::ServerInfo current_server_info(LauncherState& state);

}  // namespace qvl::launcher
