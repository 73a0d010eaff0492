#pragma once

#include <filesystem>

#include "agent/agent_call.h"
#include "base/fault.h"
#include "base/json.h"

namespace qvl::app {

// The check of every "context" answer of the page: the grant is read again (its failure
// is the answer) and must still be on with the start grant's generation, else
// PERMISSION_DENIED "请求期间授权已改变"; the answer's `vault` and `absolutePath` texts must
// resolve on disk (else IO_ERROR), the first to `vault` itself and the second to a path
// inside it, else PERMISSION_DENIED "当前笔记不在授权笔记库内".
core::Result<void> check_editor_context(const std::filesystem::path& config_dir, const core::Access& start_grant,
                                        const core::CanonicalVault& vault, const core::Json& context);

// "get_current_note" (the page's "context" answer without `vault` and `absolutePath`) and
// "get_selection" (its `selection`, null when absent): one "context" request each.
core::Result<core::Json> answer_editor_context(const AgentCall& call);

// The routed tool "save_current_note": without the write right PERMISSION_DENIED
// "写入未授权" before the page is asked; a "context" request, checked; a text `path`
// argument must name the note open in the editor (else CONTEXT_CHANGED "当前笔记已切换，请重新读取");
// then a "save" request with {expectedPath, generation}, whose answer is the tool's.
core::Result<core::Json> save_open_editor_note(const AgentCall& call);

// "export_note" as Word or PDF, rendered by the page into a temporary file
// ".qvl-export-{uuid}.{format}" beside the output and then published under the output
// name, never over an existing file. Without the export right PERMISSION_DENIED
// "导出尚未授权". Once the page was asked, the temporary file is removed on every failure,
// and again when a page that timed out answers after all. Answers {path, format,
// sectionDate}.
core::Result<core::Json> export_through_page(const AgentCall& call);

}  // namespace qvl::app
