/*
 * Answers the page commands the shell handles itself. take_opened_files returns the queued paths
 * as a JSON array and empties the queue. exit_app answers before exiting, and any other name fails
 * with a not-found message.
 */
#include "program_commands.h"

#include "base/json.h"
#include "base/json_writer.h"

namespace qvl::shell {

void run_program_command(ShellApp& app, PageCall call) {
  if (call.name == "take_opened_files") {
    core::Json files = core::Json::array();
    for (auto& path : app.opened_files.take()) files.push_back(std::move(path));
    return call.answer(true, core::compact_json(files));
  }
  if (call.name == "exit_app") {
    call.answer(true, "null");
    return exit_app(app, 0);
  }
  call.answer(false, core::compact_json(core::Json("Command " + call.name + " not found")));
}

}  // namespace qvl::shell
