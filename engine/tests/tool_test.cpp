#include "engine/tool.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

TEST(ToolFromId, MatchesIdsExactly) {
    EXPECT_EQ(engine::tool_from_id("codex"), engine::Tool::codex);
    EXPECT_EQ(engine::tool_from_id("claude-code"), engine::Tool::claude_code);
    for (const char* id : {"Codex", " codex", "codex ", "", "claude"}) {
        EXPECT_EQ(engine::tool_from_id(id), std::nullopt) << id;
    }
}

TEST(ToolFromId, ReadsBackEveryToolWrittenAsJson) {
    for (const auto tool : engine::all_tools) {
        const nlohmann::json written = tool;
        EXPECT_EQ(engine::tool_from_id(written.get<std::string>()), tool);
    }
}

TEST(Catalogue, ListsTheFourToolsInOrderWithTheirFacts) {
    std::vector<std::string> rows;
    for (const auto tool : engine::all_tools) {
        rows.push_back(std::string(engine::tool_id(tool)) + "|" + std::string(engine::display_name(tool)) + "|" +
                       std::string(engine::command_name(tool)) + "|" +
                       std::string(engine::client_app(tool).value_or("-")) + "|" +
                       std::string(engine::config_dir(tool)) + "/" + std::string(engine::config_file(tool)));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "claude-code|Claude Code|claude|Claude|.claude/settings.json",
                        "codex|Codex|codex|Codex|.codex/config.toml",
                        "openclaw|OpenClaw|openclaw|-|.openclaw/openclaw.json",
                        "hermes|Hermes|hermes|-|.hermes/config.yaml",
                    }));
}

}  // namespace
