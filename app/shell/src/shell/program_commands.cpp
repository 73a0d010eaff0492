#include "shell/program_commands.h"

#include "base/json_reader.h"
#include "commands/command_request.h"
#include "shell/main_thread.h"

namespace qvl::shell {

void run_program_command(ShellApp& app, PageCall call) {
  app::CommandPayload payload;
  if (call.raw) {
    payload = app::RawBytes{std::move(call.bytes)};
  } else {
    auto args = core::read_json(call.args_json.empty() ? "{}" : call.args_json);
    if (!args) return call.answer(false, app::failure_reply(core::context_fault("invalid arguments", args.error())).json);
    // Bytes sent beside the arguments take their place in the object as byte values, which
    // the page's JSON cannot spell, so a byte list is read from them or from an array alike.
    if (args->is_object()) {
      for (auto& [key, bytes] : call.byte_arguments) (*args)[key] = core::Json::binary(std::move(bytes));
    }
    payload = std::move(*args);
  }
  // The reply may come from any of the dispatcher's threads; the page is answered on the
  // main thread.
  auto answer = std::move(call.answer);
  app.dispatcher->dispatch_command(app::CommandRequest{
      std::move(call.name), std::move(payload), app.handle, [answer](app::CommandReply reply) {
        post_to_main([answer, reply = std::move(reply)] { answer(reply.ok, reply.json); });
      },
      std::move(call.window)});
}

}  // namespace qvl::shell
