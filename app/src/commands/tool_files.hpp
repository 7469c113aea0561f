#pragma once

// What a tool's configuration file says, in the user's words: which relay
// and model it is set to, and which of the user's own plugins and servers
// it holds. Read from the settings tree (`config_writer::settings_tree`).

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config_writer/change_summary.hpp"
#include "engine/tool.hpp"

namespace app::commands {

/// The tool's configuration file in `home`.
[[nodiscard]] std::filesystem::path config_path(const std::filesystem::path& home, engine::Tool tool);

/// How the tool's configuration file is written.
[[nodiscard]] config_writer::ConfigFormat format_of(engine::Tool tool);

/// The host (and port) of the relay the file points at; "" when none. Never
/// the address's user or password part.
[[nodiscard]] std::string relay_host_in(engine::Tool tool, const nlohmann::json& settings);

/// "relay.example:8443" of "https://user:pw@relay.example:8443/v1".
[[nodiscard]] std::string host_of(std::string_view address);

/// The model the file selects; "" when none.
[[nodiscard]] std::string model_in(engine::Tool tool, const nlohmann::json& settings);

/// The sections of the user's own plugins and servers ("mcp_servers", ...)
/// that `current` has entries in which `earlier` lacks: what putting
/// `earlier` back would remove.
[[nodiscard]] std::vector<std::string> sections_removed(engine::Tool tool, const nlohmann::json& earlier,
                                                        const nlohmann::json& current);

}  // namespace app::commands
