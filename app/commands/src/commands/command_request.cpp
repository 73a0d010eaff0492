/*
 * Builds the two reply shapes: success passes the body's JSON text through unchanged, and failure
 * wraps a text or a fault's text as one JSON string.
 */
#include "commands/command_request.h"

#include "base/json_writer.h"

namespace qvl::app {

CommandReply success_reply(std::string json) { return CommandReply{true, std::move(json)}; }

CommandReply failure_reply(std::string_view text) {
  return CommandReply{false, core::compact_json(core::Json(std::string(text)))};
}

CommandReply failure_reply(const core::Fault& fault) { return failure_reply(core::fault_to_string(fault)); }

}  // namespace qvl::app
