// apply_relay and scan_resources through the real binary, with HOME pointed
// at a copy of the fixture home (tests/invoke/fixtures/home).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>

#include "run_harbix.hpp"
#include "sys/process.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;

using testsupport::read_file;

using RelayInvoke = FixtureHome;

TEST_F(RelayInvoke, ApplyRelayWritesEachToolsFileAndKeepsTheRest) {
    struct Case {
        const char* id;
        const char* file;
        std::vector<std::string> present;  // ours and the user's, after the write
    };
    const std::vector<Case> cases{
        {"claude-code", ".claude/settings.json",
         {R"("ANTHROPIC_AUTH_TOKEN": "sk-42")", R"("ANTHROPIC_BASE_URL": "https://relay.example",)",
          R"("ANTHROPIC_MODEL": "0.5")", R"("theme": "dark")"}},
        {"codex", ".codex/config.toml",
         {"# my codex setup\nmodel = \"0.5\"\nmodel_provider = \"custom\"\n\n[mcp_servers.docs]\n",
          "[model_providers.openai]\nname = \"OpenAI\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
          "base_url = \"https://relay.example/v1\"\n",
          R"(http_headers = { Authorization = "Bearer sk-42" })"}},
        {"openclaw", ".openclaw/openclaw.json",
         {R"("apiKey": "sk-42")", R"("baseUrl": "https://relay.example/v1")", R"("api": "openai-completions")",
          R"("primary": "custom/0.5")", "\"models\": [\n          {\n            \"id\": \"0.5\",\n"
          "            \"name\": \"0.5\"\n",
          // The user's own top-level model (not one this program wrote) stays.
          "\"model\": {\n    \"keep\": 1,\n    \"provider\": \"old\"\n  }", R"("files")"}},
        {"hermes", ".hermes/config.yaml",
         {"  default: \"0.5\"\n", "  provider: custom\n", "  base_url: https://relay.example/v1\n",
          "  api_key: sk-42\n", "memory: true\n"}},
    };
    for (const auto& c : cases) {
        const std::string before = read_file(m_home / c.file);
        const auto run = harbix({"invoke", "apply_relay",
                                 nlohmann::json{{"id", c.id}, {"baseUrl", "https://relay.example/v1"}, {"apiKey", "sk-42"},
                                                {"model", "0.5"}}
                                     .dump()});
        ASSERT_EQ(run.status.code, 0) << c.id << ": " << run.out << run.err;
        // The answer is the backup of the user's file, next to it, holding the old text.
        const fs::path backup = nlohmann::json::parse(run.out).get<std::string>();
        EXPECT_EQ(backup.parent_path(), (m_home / c.file).parent_path()) << c.id;
        EXPECT_EQ(read_file(backup), before) << c.id;
        const std::string after = read_file(m_home / c.file);
        for (const auto& text : c.present) EXPECT_NE(after.find(text), std::string::npos) << c.id << ": " << text << "\n" << after;
    }
    EXPECT_EQ(read_file(m_home / ".claude.json"), "{\n  \"hasCompletedOnboarding\": true\n}");
}

TEST_F(RelayInvoke, ApplyRelayCorrectsWhatEarlierVersionsWrote) {
    // Files as earlier versions left them, the address stored as typed.
    testsupport::write_file(m_home / ".claude/settings.json",
                            R"({"env": {"ANTHROPIC_AUTH_TOKEN": "sk-old", "ANTHROPIC_BASE_URL": "https://relay.example/v1"}})");
    testsupport::write_file(m_home / ".codex/config.toml",
                            "model_provider = \"custom\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
                            "base_url = \"https://relay.example\"\nwire_api = \"responses\"\n"
                            "http_headers = { Authorization = \"Bearer sk-old\" }\n");
    testsupport::write_file(m_home / ".openclaw/openclaw.json",
                            R"({"gateway": {"mode": "local"}, "model": {"apiKey": "sk-old", "baseUrl": "https://relay.example", "provider": "custom"}})");
    testsupport::write_file(m_home / ".hermes/config.yaml",
                            "model:\n  provider: custom\n  base_url: https://relay.example\n  api_mode: chat_completions\n"
                            "  api_key: sk-old\n");
    testsupport::write_file(m_home / ".claude.json", R"({"hasCompletedOnboarding": true, "numStartups": 2})");
    const std::pair<const char*, const char*> expected[] = {
        {"claude-code", "{\n  \"env\": {\n    \"ANTHROPIC_AUTH_TOKEN\": \"sk-42\",\n"
                        "    \"ANTHROPIC_BASE_URL\": \"https://relay.example\",\n    \"ANTHROPIC_MODEL\": \"gpt-5\"\n  }\n}"},
        {"codex", "model_provider = \"custom\"\nmodel = \"gpt-5\"\n\n[model_providers.custom]\nname = \"velnor\"\n"
                  "base_url = \"https://relay.example/v1\"\nwire_api = \"responses\"\n"
                  "http_headers = { Authorization = \"Bearer sk-42\" }\n"},
        {"openclaw", "{\n  \"agents\": {\n    \"defaults\": {\n      \"model\": {\n        \"primary\": \"custom/gpt-5\"\n"
                     "      }\n    }\n  },\n  \"gateway\": {\n    \"mode\": \"local\"\n  },\n  \"models\": {\n"
                     "    \"providers\": {\n      \"custom\": {\n        \"api\": \"openai-completions\",\n"
                     "        \"apiKey\": \"sk-42\",\n        \"baseUrl\": \"https://relay.example/v1\",\n"
                     "        \"models\": [\n          {\n            \"id\": \"gpt-5\",\n            \"name\": \"gpt-5\"\n"
                     "          }\n        ]\n      }\n    }\n  }\n}"},
        {"hermes", "model:\n  provider: custom\n  base_url: https://relay.example/v1\n  api_mode: chat_completions\n"
                   "  api_key: sk-42\n  default: gpt-5\n"},
    };
    const std::map<std::string, std::string> files{{"claude-code", ".claude/settings.json"},
                                                   {"codex", ".codex/config.toml"},
                                                   {"openclaw", ".openclaw/openclaw.json"},
                                                   {"hermes", ".hermes/config.yaml"}};
    for (const auto& [id, text] : expected) {
        const auto run = harbix({"invoke", "apply_relay",
                                 nlohmann::json{{"id", id}, {"baseUrl", "relay.example"}, {"apiKey", "sk-42"}, {"model", "gpt-5"}}
                                     .dump()});
        ASSERT_EQ(run.status.code, 0) << id << ": " << run.out << run.err;
        EXPECT_EQ(read_file(m_home / files.at(id)), text) << id;
    }
    EXPECT_EQ(read_file(m_home / ".claude.json"), R"({"hasCompletedOnboarding": true, "numStartups": 2})")
        << "already marked: left as it was";
}

TEST_F(RelayInvoke, ApplyRelayRefusesOpenClawWithoutAModelAndAnAddressOfAnotherScheme) {
    const std::string before = read_file(m_home / ".openclaw/openclaw.json");
    auto run = harbix({"invoke", "apply_relay", R"({"id":"openclaw","baseUrl":"https://relay.example","apiKey":"k"})"});
    EXPECT_EQ(run.status.code, 1);
    EXPECT_EQ(nlohmann::json::parse(run.out), "写配置失败:OpenClaw 必须选定一个模型才能用,请先在上面选好模型再配置。");
    run = harbix({"invoke", "apply_relay", R"({"id":"codex","baseUrl":"ftp://relay.example","apiKey":"k","model":"m"})"});
    EXPECT_EQ(run.status.code, 1);
    EXPECT_EQ(nlohmann::json::parse(run.out), "中转站地址只能用 http:// 或 https:// 开头。");
    EXPECT_EQ(read_file(m_home / ".openclaw/openclaw.json"), before);
    EXPECT_EQ(testsupport::listing(m_home / ".openclaw"), std::vector<std::string>{"openclaw.json"});
    EXPECT_EQ(testsupport::listing(m_home / ".codex").size(), 2u) << "config.toml and skills only";
}

TEST_F(RelayInvoke, ApplyRelayCreatesMissingFilesAndReportsBadOnes) {
    fs::remove_all(m_home / ".hermes");
    auto run = harbix({"invoke", "apply_relay", R"({"id":"hermes","baseUrl":"https://r.example/anthropic","apiKey":"123"})"});
    ASSERT_EQ(run.status.code, 0) << run.err;
    EXPECT_EQ(run.out, "null\n");
    EXPECT_EQ(read_file(m_home / ".hermes/config.yaml"),
              "model:\n  provider: custom\n  base_url: https://r.example/anthropic\n  api_mode: anthropic_messages\n"
              "  api_key: \"123\"\n");

    testsupport::write_file(m_home / ".codex/config.toml", "model = [unclosed\n");
    run = harbix({"invoke", "apply_relay", R"({"id":"codex","baseUrl":"https://u","apiKey":"k"})"});
    EXPECT_EQ(run.status.code, 1);
    EXPECT_EQ(nlohmann::json::parse(run.out).get<std::string>().rfind("写配置失败:toml parse error: ", 0), 0u) << run.out;
    EXPECT_EQ(read_file(m_home / ".codex/config.toml"), "model = [unclosed\n");
}

TEST_F(RelayInvoke, ScanResourcesListsTheFixtureSkillsAndServers) {
    const auto run = harbix({"invoke", "scan_resources"});
    ASSERT_EQ(run.status.code, 0) << run.err;
    std::vector<std::string> seen;
    for (const auto& item : nlohmann::json::parse(run.out)) {
        seen.push_back(item["owner"].get<std::string>() + "/" + item["kind"].get<std::string>() + "/" +
                       item["name"].get<std::string>());
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Claude Code/skill/pdf", "Claude Code/mcp/github", "Codex/skill/review",
                                              "Codex/mcp/docs", "Hermes/skill/research", "OpenClaw/mcp/files"}));
}

}  // namespace
