#pragma once

#include <filesystem>
#include <optional>

namespace qvl::app {

// The configuration folder for code that has no AgentState at hand (the vault
// commands' operation lock). Set once, by the first new_agent_state; none before that.
std::optional<std::filesystem::path> shared_config_dir();

// Stores `dir` if nothing is stored yet; a later call leaves the first folder in place.
// Answers whether this call stored it.
bool set_shared_config_dir(const std::filesystem::path& dir);

}  // namespace qvl::app
