#include "serve_stdio.h"

#include <chrono>

#include "install/install_check.h"
#include "server_info.h"
#include "update_watcher.h"

namespace qvl::server {
namespace {

// The library's handler: the fixed identity, and the requests handed to `handling`.
class ToolServerHandler : public mcp::Handler {
 public:
  ToolServerHandler(ToolServerState server, RequestHandling handling)
      : server_(std::move(server)), handling_(handling) {}

  mcp::ServerInfo server_info() override { return server::server_info(); }
  mcp::Reply handle_request(const mcp::RequestContext& request) override {
    return handling_(server_, request);
  }

 private:
  const ToolServerState server_;
  RequestHandling handling_;
};

bool lease_seen(const std::filesystem::path& install) {
  auto live = core::update_in_progress(install);
  return !live || *live;
}

}  // namespace

ServeOutcome serve_stdio(ToolServerState server, const std::filesystem::path& install,
                         RequestHandling handling, int input, int output) {
  auto handler = std::make_shared<ToolServerHandler>(std::move(server), handling);
  // A client that pipes its calls in and closes its input gets every answer: only a
  // client that has left ends the service at once.
  mcp::ServerOptions options;
  options.answers_after_input_ends = true;
  auto started = mcp::Server::start(input, output, std::move(handler), options);
  if (!started) return {ServeOutcome::Kind::Failed, nullptr, std::move(started.error())};
  std::unique_ptr<mcp::Server> service = std::move(*started);

  for (;;) {
    if (lease_seen(install)) {
      auto settled = service->handshake_for(std::chrono::milliseconds(0));
      if (settled && *settled) return {ServeOutcome::Kind::Running, std::move(service), {}};
      return {ServeOutcome::Kind::UpdateSeen, nullptr, {}};
    }
    auto settled = service->handshake_for(kLeasePollInterval);
    if (!settled) continue;
    if (!*settled) return {ServeOutcome::Kind::Failed, nullptr, std::move(settled->error())};
    return {ServeOutcome::Kind::Running, std::move(service), {}};
  }
}

}  // namespace qvl::server
