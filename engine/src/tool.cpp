#include "engine/tool.hpp"

#include <nlohmann/json.hpp>

namespace engine {
namespace {

struct ToolFacts {
    std::string_view id;
    std::string_view display_name;
    std::string_view command;
    std::string_view client;  // empty: no desktop client
    std::string_view config_dir;
    std::string_view config_file;
};

constexpr std::array<ToolFacts, 4> catalogue{{
    {"claude-code", "Claude Code", "claude", "Claude", ".claude", "settings.json"},
    {"codex", "Codex", "codex", "Codex", ".codex", "config.toml"},
    {"openclaw", "OpenClaw", "openclaw", "", ".openclaw", "openclaw.json"},
    {"hermes", "Hermes", "hermes", "", ".hermes", "config.yaml"},
}};

const ToolFacts& facts(Tool tool) {
    return catalogue.at(static_cast<std::size_t>(tool));
}

}  // namespace

std::string_view tool_id(Tool tool) { return facts(tool).id; }
std::string_view display_name(Tool tool) { return facts(tool).display_name; }
std::string_view command_name(Tool tool) { return facts(tool).command; }
std::string_view config_dir(Tool tool) { return facts(tool).config_dir; }
std::string_view config_file(Tool tool) { return facts(tool).config_file; }

std::optional<std::string_view> client_app(Tool tool) {
    const auto client = facts(tool).client;
    if (client.empty()) {
        return std::nullopt;
    }
    return client;
}

std::optional<Tool> tool_from_id(std::string_view id) {
    for (const Tool tool : all_tools) {
        if (tool_id(tool) == id) {
            return tool;
        }
    }
    return std::nullopt;
}

std::string unknown_tool_text(std::string_view id) { return "未知工具:" + std::string(id); }

void to_json(nlohmann::json& j, Tool tool) { j = tool_id(tool); }
void to_json(nlohmann::ordered_json& j, Tool tool) { j = tool_id(tool); }

}  // namespace engine
