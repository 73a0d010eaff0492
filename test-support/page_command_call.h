#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "commands/command_dispatcher.h"

namespace qvl::app {

// One page call through the real decoder and body, on this thread; an unknown name fails
// the test and answers an empty reply.
inline CommandReply call_page_command(const CommandRegistry& registry, std::string name, core::Json payload) {
  const RegisteredCommand* command = registry.find(name);
  EXPECT_NE(command, nullptr) << name;
  CommandReply got;
  if (!command) return got;
  run_command(*command, CommandRequest{std::move(name), std::move(payload), std::make_shared<AppHandle>(),
                                       [&](CommandReply reply) { got = std::move(reply); }});
  return got;
}

}  // namespace qvl::app
