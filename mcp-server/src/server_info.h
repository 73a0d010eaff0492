#pragma once

#include <string_view>

#include "server_handler.h"

namespace qvl::server {

// What the assistant is told about working with the notes, 426 bytes of UTF-8 without a
// final line break. The launcher passes it on to the AI client as its own.
inline constexpr std::string_view kServerInstructions =
    "仅操作授权笔记库。先搜索确定路径，再 read_note 获取 revision/headingId。"
    "写入使用唯一 operationId，同一请求重试复用该 id。"
    "UNSAVED_CHANGES 时先 save_current_note，再重新读取。"
    "批量操作必须展示 plan_changes 清单并取得使用者确认才 apply_changes。"
    "图片只存本地附件；不读取 API Key、不删除笔记。"
    "App 不可用时 Word/PDF 和选区工具不可用。";

// The record announced in the initialize and discovery answers: the identity
// {"name": kServerName, "version": kServerVersion} and nothing else, the tools capability
// without options (no list-change notifications) and no other capability, and the
// instructions. The protocol revision is the library's negotiation with the client.
// Built afresh on every call; holds no state.
mcp::ServerInfo server_info();

}  // namespace qvl::server
