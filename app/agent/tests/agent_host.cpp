// qvl-agent-host CONFIG_DIR VAULT: the desktop program's agent side without a window:
// binds VAULT (holding its session lock), serves the agent socket of CONFIG_DIR, writes
// "serving" and a line break, and ends when its standard input ends. In place of the
// page it answers every "prepare" with the bound vault and a clean editor, and every
// "finish" with success.
#include <unistd.h>

#include <iostream>

#include "agent/agent_socket_server.h"
#include "agent/agent_state.h"
#include "base/json_reader.h"
#include "agent/page_relay.h"
#include "ignore_sigpipe.h"

int main(int argc, char** argv) {
  // A client that leaves must show up as a failed send, not end the host.
  qvl::sys::ignore_sigpipe();
  if (argc != 3) return 2;
  auto state = qvl::app::new_agent_state(argv[1]);
  auto bound = qvl::app::bind_agent_vault(*state, argv[2]);
  if (!bound) {
    std::cerr << qvl::core::fault_to_string(bound.error()) << std::endl;
    return 1;
  }
  auto app = std::make_shared<qvl::app::AppHandle>();
  app->agent = state;
  std::string vault = *state->bound_vault().transform([](const auto& v) { return v.text(); });
  // The request is in the waiting table before its event is sent, so answering at once works.
  app->emit_to_main = [state, vault](const std::string&, const std::string& payload) -> std::expected<void, std::string> {
    auto request = qvl::core::read_json(payload);
    if (!request) return std::unexpected(request.error());
    qvl::core::Json value = (*request)["kind"] == "prepare" ? qvl::core::Json{{"vault", vault}} : qvl::core::Json();
    qvl::app::agent_frontend_reply(*state, (*request)["id"].get<std::string>(), {{"ok", true}, {"value", value}});
    return {};
  };
  auto server = qvl::app::run_agent_socket_server(app);
  if (!server) return 1;
  std::cout << "serving" << std::endl;
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  return 0;
}
