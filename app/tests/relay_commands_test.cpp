// apply_relay and scan_resources through the real command table, with a
// temporary home folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "bridge/dispatcher.hpp"
#include "shell/headless.hpp"
#include "testsupport/scaffolding.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

using testsupport::read_file;
using testsupport::write_file;

class RelayCommands : public ::testing::Test {
protected:
    Answer call(std::string_view name, const Json& args) { return m_dispatcher.call(name, args); }
    /// The same call in a program that was given no home folder.
    Answer call_without_home(std::string_view name, const Json& args) { return m_homeless.call(name, args); }

    testsupport::TempDir m_home_dir{"harbix-home"};
    const fs::path m_home = m_home_dir.path();
    std::ostringstream m_events;
    HeadlessApplication m_app{engine::Settings::defaults(), m_events};
    Dispatcher m_dispatcher{command_table(), m_app, m_home};
    Dispatcher m_homeless{command_table(), m_app, std::nullopt};
};

TEST_F(RelayCommands, AppliesToEveryToolAndAnswersTheBackupOnTheSecondCall) {
    const std::pair<const char*, const char*> files[] = {{"claude-code", ".claude/settings.json"},
                                                         {"codex", ".codex/config.toml"},
                                                         {"openclaw", ".openclaw/openclaw.json"},
                                                         {"hermes", ".hermes/config.yaml"}};
    for (const auto& [id, file] : files) {
        const Json args{{"id", id}, {"baseUrl", "https://relay.example/"}, {"apiKey", "sk-1"}, {"model", "m-1"}};
        Answer first = call("apply_relay", args);
        ASSERT_TRUE(first.has_value()) << id << ": " << first.error();
        EXPECT_TRUE(first->is_null()) << id;
        const std::string written = read_file(m_home / file);
        EXPECT_NE(written.find("https://relay.example/"), std::string::npos) << id;

        Answer second = call("apply_relay", args);
        ASSERT_TRUE(second.has_value()) << id;
        ASSERT_TRUE(second->is_string()) << id;
        const fs::path backup = second->get<std::string>();
        EXPECT_EQ(backup.parent_path(), (m_home / file).parent_path());
        EXPECT_EQ(backup.filename().string().rfind((m_home / file).filename().string() + ".bak.", 0), 0u);
        EXPECT_EQ(read_file(backup), written);
    }
    EXPECT_NE(read_file(m_home / ".claude/settings.json").find("\"ANTHROPIC_MODEL\": \"m-1\""), std::string::npos);
    EXPECT_EQ(read_file(m_home / ".openclaw/openclaw.json").find("m-1"), std::string::npos)
        << "OpenClaw gets no model";
}

TEST_F(RelayCommands, BlankModelWritesNoModelAndKeepsTheOldOne) {
    write_file(m_home / ".codex/config.toml", "model = \"old\"\n");
    for (const Json& model : {Json(""), Json("  "), Json(nullptr)}) {
        Answer answer = call("apply_relay", {{"id", "codex"}, {"baseUrl", "u"}, {"apiKey", "k"}, {"model", model}});
        ASSERT_TRUE(answer.has_value()) << answer.error();
    }
    const std::string text = read_file(m_home / ".codex/config.toml");
    EXPECT_EQ(text.rfind("model = \"old\"\nmodel_provider = \"custom\"\n", 0), 0u) << text;
}

TEST_F(RelayCommands, ErrorsAreTextsAndWriteNothing) {
    Answer unknown = call("apply_relay", {{"id", "Codex"}, {"baseUrl", "u"}, {"apiKey", "k"}});
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error(), "未知工具:Codex");

    write_file(m_home / ".codex/config.toml", "model_providers = { custom = {} }\n");
    Answer shape = call("apply_relay", {{"id", "codex"}, {"baseUrl", "u"}, {"apiKey", "k"}});
    ASSERT_FALSE(shape.has_value());
    EXPECT_EQ(shape.error(), "写配置失败:config shape error: codex model_providers 不是 table");

    write_file(m_home / ".hermes/config.yaml", "model: [unclosed\n");
    Answer yaml = call("apply_relay", {{"id", "hermes"}, {"baseUrl", "u"}, {"apiKey", "k"}});
    ASSERT_FALSE(yaml.has_value());
    EXPECT_EQ(yaml.error().rfind("写配置失败:yaml parse error: ", 0), 0u) << yaml.error();
    EXPECT_EQ(read_file(m_home / ".hermes/config.yaml"), "model: [unclosed\n");

    Answer no_home = call_without_home("apply_relay", {{"id", "codex"}, {"baseUrl", "u"}, {"apiKey", "k"}});
    ASSERT_FALSE(no_home.has_value());
    EXPECT_EQ(no_home.error(), "找不到用户目录");
}

TEST_F(RelayCommands, ScanListsSkillsAndServersInSourceOrder) {
    for (const char* dir : {".claude/skills/pdf", ".claude/skills/.cache", ".claude/skills/_drafts",
                            ".hermes/skills/research"}) {
        fs::create_directories(m_home / dir);
    }
    write_file(m_home / ".claude/skills/notes.md", "x");
    fs::create_directories(m_home / ".codex/skills");
    fs::create_directory_symlink(m_home / ".hermes/skills/research", m_home / ".codex/skills/linked");
    write_file(m_home / ".mcp.json", R"({"mcpServers": {"zeta": {}, "alpha": {}, "Beta": {}}})");
    write_file(m_home / ".claude.json", R"({"mcpServers": {"alpha": {}}, "projects": {"/p": {"mcpServers": {"p": {}}}}})");
    write_file(m_home / ".codex/config.toml",
               "[mcp_servers.zz]\ncommand = \"a\"\n\n[mcp_servers.docs]\ncommand = \"b\"\n");
    write_file(m_home / ".openclaw/openclaw.json", R"({"mcpServers": ["not", "an", "object"]})");

    Answer answer = call("scan_resources", Json::object());
    ASSERT_TRUE(answer.has_value());
    std::vector<std::string> seen;
    for (const auto& item : *answer) {
        seen.push_back(item["owner_id"].get<std::string>() + "/" + item["kind"].get<std::string>() + "/" +
                       item["name"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "claude-code/skill/pdf", "claude-code/mcp/Beta", "claude-code/mcp/alpha",
                        "claude-code/mcp/zeta", "claude-code/mcp/alpha", "codex/skill/linked",
                        "codex/mcp/zz", "codex/mcp/docs", "hermes/skill/research"}));
    EXPECT_EQ(answer->at(0).dump(), R"({"name":"pdf","kind":"skill","owner":"Claude Code","owner_id":"claude-code"})");
}

TEST_F(RelayCommands, ScanIgnoresInlineCodexServersAndBrokenFiles) {
    write_file(m_home / ".codex/config.toml", "mcp_servers = { docs = { command = \"x\" } }\n");
    write_file(m_home / ".mcp.json", "{ broken");
    write_file(m_home / ".claude.json", R"({"mcpServers": {"kept": {}}})");
    Answer answer = call("scan_resources", Json::object());
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ(answer->at(0)["name"], "kept");

    Answer no_home = call_without_home("scan_resources", Json::object());
    ASSERT_TRUE(no_home.has_value());
    EXPECT_EQ(*no_home, Json::array());
}

}  // namespace
}  // namespace app
