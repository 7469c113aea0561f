#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace engine {

/// The four tools, in catalogue order.
enum class Tool { claude_code, codex, openclaw, hermes };

inline constexpr std::array<Tool, 4> all_tools{Tool::claude_code, Tool::codex, Tool::openclaw,
                                               Tool::hermes};

/// The id the tool has on the command bridge and in JSON ("claude-code", ...).
[[nodiscard]] std::string_view tool_id(Tool tool);
/// The name the core shows to the user ("Claude Code", ...).
[[nodiscard]] std::string_view display_name(Tool tool);
/// The executable the user types ("claude", ...).
[[nodiscard]] std::string_view command_name(Tool tool);
/// The desktop client's application name, for the two tools that have one.
[[nodiscard]] std::optional<std::string_view> client_app(Tool tool);
/// The tool's configuration folder inside the home folder (".codex", ...).
[[nodiscard]] std::string_view config_dir(Tool tool);
/// The tool's configuration file inside its folder ("config.toml", ...).
[[nodiscard]] std::string_view config_file(Tool tool);

/// The tool whose id equals `id` exactly (case-sensitive, untrimmed), if any.
[[nodiscard]] std::optional<Tool> tool_from_id(std::string_view id);

/// What a command answers for an id that names no tool: "未知工具:" and the id as received.
[[nodiscard]] std::string unknown_tool_text(std::string_view id);

void to_json(nlohmann::json& j, Tool tool);
void to_json(nlohmann::ordered_json& j, Tool tool);

}  // namespace engine
