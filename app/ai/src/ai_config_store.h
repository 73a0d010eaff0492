#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "ai_config.h"
#include "base/json.h"

namespace qvl::app {

// The credential store's kind of the provider key.
inline constexpr std::string_view kAiKeyCredentialKind = "ai-api-key";

// "ai-config.json" in the configuration folder, which is created (0700) on the way.
// Errors: "无法获取配置目录: {}", "创建配置目录失败: {}".
std::expected<std::filesystem::path, std::string> ai_config_path();

// The settings as stored, with the key from the credential store; the defaults when no
// file exists (nothing is written then). A model that needed trimming or the Kimi
// migration is written back, and so is a key found in the file, which moves into the
// credential store; a failed write-back is ignored. The credential store is touched on a
// write-back only to move a key out of the file, so a read never puts back a key that a
// save has just replaced.
// Errors: those of ai_config_path, "读取 AI 配置失败: {}", "解析 AI 配置失败: {}".
std::expected<AiConfig, std::string> read_ai_config();

// Stores the key (a non-empty one is saved, an empty one removed), then replaces the file
// atomically (0600). The file is written only once the key is stored.
// Errors: those of ai_config_path, "写入 AI 配置失败: {}", "序列化 AI 配置失败: {}".
std::expected<void, std::string> write_ai_config(const AiConfig& config);

// The page's commands. One lock in the process covers every read that may write back and
// every write, so two of them never interleave their key and file.
std::expected<core::OrderedJson, std::string> load_ai_config();
// A present file that cannot be read is moved aside to "ai-config.json.bak" first, so the
// user can repair the settings from the program; the backup is never replaced. A key with
// a control character is refused: it would end up in a request header.
std::expected<void, std::string> save_ai_config(const AiConfig& config);
std::expected<void, std::string> clear_ai_api_key();

}  // namespace qvl::app
