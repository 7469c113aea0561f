// switch_relay and remove_relay_entries through the real command table, with
// a temporary home folder: relays side by side, a key never answered.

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

const Json relay_a{{"name", "A"}, {"root", "https://relay-a.example/v1/"}, {"key", "sk-secret-a"}, {"model", "m-a"}};
const Json relay_b{{"id", "bee"}, {"root", "https://relay-b.example"}, {"key", "sk-secret-b"}, {"model", "m-b"}};
const Json all_tools = {"claude-code", "codex", "openclaw", "hermes"};

class RelaySwitch : public ::testing::Test {
protected:
    Answer call(std::string_view name, const Json& args) {
        Answer answer = m_dispatcher.call(name, args);
        const std::string shown = answer ? answer->dump() : answer.error();
        for (const char* key : {"sk-secret-a", "sk-secret-b"}) {
            EXPECT_EQ(shown.find(key), std::string::npos) << name << " answered a key: " << shown;
            EXPECT_EQ(m_events.str().find(key), std::string::npos) << name << " sent a key: " << m_events.str();
        }
        return answer;
    }

    testsupport::TempDir m_home_dir{"harbix-home"};
    const fs::path m_home = m_home_dir.path();
    std::ostringstream m_events;
    HeadlessApplication m_app{engine::Settings::defaults(), m_events};
    Dispatcher m_dispatcher{command_table(), m_app, m_home};
};

TEST_F(RelaySwitch, EachRelayGetsItsOwnEntryAndTheSelectorFollows) {
    write_file(m_home / ".codex/config.toml", "# mine\n[model_providers.local]\nname = \"Local\"\nbase_url = \"http://x\"\n");
    for (const Json& relay : {relay_a, relay_b, relay_a}) {
        Answer rows = call("switch_relay", Json{{"relay", relay}, {"tools", all_tools}});
        ASSERT_TRUE(rows.has_value()) << rows.error();
        ASSERT_EQ(rows->size(), 4u) << rows->dump();
        for (const auto& row : *rows) EXPECT_TRUE(row["ok"].get<bool>()) << row.dump();
        EXPECT_EQ((*rows)[0]["id"], "claude-code");
    }
    const std::string codex = read_file(m_home / ".codex/config.toml");
    EXPECT_NE(codex.find("# mine\n[model_providers.local]\nname = \"Local\"\nbase_url = \"http://x\"\n"), std::string::npos)
        << codex;
    EXPECT_NE(codex.find("model_provider = \"relay-a-example\"\nmodel = \"m-a\"\n"), std::string::npos) << codex;
    EXPECT_NE(codex.find("[model_providers.relay-a-example]\nname = \"A\"\nbase_url = \"https://relay-a.example/v1\""),
              std::string::npos) << codex;
    EXPECT_NE(codex.find("[model_providers.bee]\nname = \"relay-b.example\"\n"), std::string::npos) << codex;
    const std::string openclaw = read_file(m_home / ".openclaw/openclaw.json");
    EXPECT_NE(openclaw.find("\"primary\": \"relay-a-example/m-a\""), std::string::npos) << openclaw;
    EXPECT_NE(openclaw.find("\"bee\": {"), std::string::npos) << openclaw;

    // configured_relays follows the selector.
    Answer configured = call("configured_relays", Json::object());
    ASSERT_TRUE(configured.has_value());
    for (const auto& row : *configured) EXPECT_EQ(row["relay"], "https://relay-a.example") << configured->dump();

    // The backups say which command made them, and the last switch can be undone.
    Answer backups = call("list_backups", Json{{"id", "codex"}});
    ASSERT_TRUE(backups.has_value() && !backups->empty()) << (backups ? backups->dump() : backups.error());
    EXPECT_EQ((*backups)[0]["made_by"], "switch_relay");
    const std::string before_last = read_file(fs::path((*backups)[0]["path"].get<std::string>()));
    Answer undone = call("undo_last_apply", Json::object());
    ASSERT_TRUE(undone.has_value()) << undone.error();
    EXPECT_EQ(read_file(m_home / ".codex/config.toml"), before_last);
}

TEST_F(RelaySwitch, RemovingARelayPointsItsToolsAtTheFallbackOrNowhere) {
    ASSERT_TRUE(call("switch_relay", Json{{"relay", relay_b}, {"tools", all_tools}}).has_value());
    ASSERT_TRUE(call("switch_relay", Json{{"relay", relay_a}, {"tools", all_tools}}).has_value());

    Answer removed = call("remove_relay_entries", Json{{"id", "relay-a-example"}, {"fallback", relay_b}});
    ASSERT_TRUE(removed.has_value()) << removed.error();
    for (const auto& row : *removed) EXPECT_TRUE(row["ok"].get<bool>()) << row.dump();
    EXPECT_EQ(read_file(m_home / ".codex/config.toml").find("relay-a"), std::string::npos);
    EXPECT_NE(read_file(m_home / ".codex/config.toml").find("model_provider = \"bee\""), std::string::npos);
    EXPECT_NE(read_file(m_home / ".claude/settings.json").find("\"ANTHROPIC_BASE_URL\": \"https://relay-b.example\""),
              std::string::npos);
    const std::string hermes = read_file(m_home / ".hermes/config.yaml");
    EXPECT_NE(hermes.find("  provider: custom:bee\n"), std::string::npos) << hermes;
    EXPECT_EQ(hermes.find("relay-a"), std::string::npos) << hermes;
    EXPECT_EQ(read_file(m_home / ".openclaw/openclaw.json").find("relay-a"), std::string::npos);

    // The last relay, with nothing to fall back on: the files point nowhere.
    // Its id is not its host's: the root tells the tools that hold no id.
    Answer last = call("remove_relay_entries", Json{{"id", "bee"}, {"root", "https://relay-b.example/v1"}});
    ASSERT_TRUE(last.has_value()) << last.error();
    const std::string hermes_left = read_file(m_home / ".hermes/config.yaml");
    EXPECT_EQ(read_file(m_home / ".codex/config.toml").find("model_provider"), std::string::npos);
    EXPECT_EQ(read_file(m_home / ".claude/settings.json").find("ANTHROPIC_"), std::string::npos);
    EXPECT_EQ(read_file(m_home / ".openclaw/openclaw.json").find("\"primary\""), std::string::npos);
    EXPECT_TRUE((*last)[3]["ok"].get<bool>()) << last->dump();
    EXPECT_EQ(hermes_left.find("provider"), std::string::npos) << hermes_left;
    EXPECT_EQ(hermes_left.find("relay-"), std::string::npos) << hermes_left;
}

TEST_F(RelaySwitch, TheEntryEarlierVersionsWroteBecomesTheRelays) {
    ASSERT_TRUE(call("apply_relay", Json{{"id", "codex"}, {"baseUrl", "https://relay-a.example"}, {"apiKey", "sk-old"},
                                         {"model", "m-old"}}).has_value());
    ASSERT_NE(read_file(m_home / ".codex/config.toml").find("[model_providers.custom]"), std::string::npos);
    ASSERT_TRUE(call("switch_relay", Json{{"relay", relay_a}, {"tools", {"codex"}}}).has_value());
    const std::string codex = read_file(m_home / ".codex/config.toml");
    EXPECT_EQ(codex.find("custom"), std::string::npos) << codex;
    EXPECT_NE(codex.find("[model_providers.relay-a-example]"), std::string::npos) << codex;

    // Hermes: the relay earlier versions set in `model` becomes its entry, once.
    ASSERT_TRUE(call("apply_relay", Json{{"id", "hermes"}, {"baseUrl", "https://relay-a.example"}, {"apiKey", "sk-old"},
                                         {"model", "m-old"}}).has_value());
    ASSERT_NE(read_file(m_home / ".hermes/config.yaml").find("  provider: custom\n"), std::string::npos);
    ASSERT_TRUE(call("switch_relay", Json{{"relay", relay_a}, {"tools", {"hermes"}}}).has_value());
    const std::string hermes = read_file(m_home / ".hermes/config.yaml");
    EXPECT_EQ(hermes,
              "model:\n  provider: custom:relay-a-example\n  api_mode: chat_completions\n  default: m-a\nproviders:\n"
              "  relay-a-example:\n    name: A\n    base_url: https://relay-a.example/v1\n    api_key: sk-secret-a\n"
              "    api_mode: chat_completions\n    default_model: m-a\n");
    // What the window shows of it follows the entry in use.
    Answer configured = call("configured_relays", Json::object());
    ASSERT_TRUE(configured.has_value());
    EXPECT_EQ(configured->back(), (Json{{"id", "hermes"}, {"relay", "https://relay-a.example"}})) << configured->dump();
}

TEST_F(RelaySwitch, BadArgumentsAreTextsAndWriteNothing) {
    struct Case {
        const char* name;
        Json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"switch_relay", Json{{"relay", relay_a}, {"tools", {"Codex"}}}, "未知工具:Codex"},
        // A text names a saved relay; an address is none.
        {"switch_relay", Json{{"relay", "https://r.example"}, {"tools", {"codex"}}}, "没有这个中转站:https://r.example"},
        {"switch_relay", Json{{"relay", 7}, {"tools", {"codex"}}},
         "invalid args `relay` for command `switch_relay`: type must be string or object, but is number"},
        {"switch_relay", Json{{"relay", Json{{"root", "ftp://r.example"}, {"key", "k"}}}, {"tools", {"codex"}}},
         "中转站地址只能用 http:// 或 https:// 开头。"},
        {"switch_relay", Json{{"relay", Json{{"root", "https://r.example"}}}, {"tools", {"codex"}}},
         "请先填入中转站的密钥。"},
        {"switch_relay", Json{{"relay", Json{{"id", "../x"}, {"root", "https://r.example"}, {"key", "k"}}},
                              {"tools", {"codex"}}},
         "中转站的标识只能用小写字母、数字和 -:../x"},
        {"remove_relay_entries", Json{{"id", "A B"}}, "中转站的标识只能用小写字母、数字和 -:A B"},
        {"remove_relay_entries", Json{{"id", "bee"}, {"fallback", relay_b}}, "换用的中转站就是要移除的这个。"},
    };
    for (const auto& c : cases) {
        Answer answer = call(c.name, c.args);
        ASSERT_FALSE(answer.has_value()) << c.args.dump();
        EXPECT_EQ(answer.error(), c.error);
    }
    EXPECT_FALSE(fs::exists(m_home / ".codex"));

    // OpenClaw cannot run without a model: its row says so, the others are written.
    Json no_model = relay_a;
    no_model.erase("model");
    Answer rows = call("switch_relay", Json{{"relay", no_model}, {"tools", {"openclaw", "codex"}}});
    ASSERT_TRUE(rows.has_value());
    EXPECT_FALSE((*rows)[0]["ok"].get<bool>());
    EXPECT_EQ((*rows)[0]["text"], "OpenClaw 必须选定一个模型才能用,请先选好模型。");
    EXPECT_TRUE((*rows)[1]["ok"].get<bool>());
    EXPECT_FALSE(fs::exists(m_home / ".openclaw"));
}

}  // namespace
}  // namespace app
