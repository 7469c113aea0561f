// Relays side by side in each tool's file: pointing at one adds or updates
// its entry and changes the one selector; removing one takes its entry out.
// What else the file holds stays: byte for byte in TOML, value for value in
// the JSON files (which are written back in one form).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_writer/relay_entries.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

using Json = nlohmann::json;

const RelayEntry relay_a{"relay-a", "relay-a.example", {"https://relay-a.example", "sk-a", "model-a"}};
const RelayEntry relay_b{"relay-b", "relay-b.example", {"https://relay-b.example", "sk-b", "model-b"}};

std::string ok(const common::Expected<std::string, ConfigError>& result) {
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().text());
    return result ? *result : std::string();
}

std::string error_of(const common::Expected<std::string, ConfigError>& result) {
    EXPECT_FALSE(result.has_value());
    return result ? std::string() : result.error().text();
}

// ---- Codex ------------------------------------------------------------------

const std::string codex_own = R"(# my own Codex settings
model_reasoning_effort = "low"

# a provider I added by hand
[model_providers.local]
name = "Local"   # keep this comment
base_url = "http://127.0.0.1:9/v1"
wire_api = "responses"
)";

const std::string codex_a = R"(# my own Codex settings
model_reasoning_effort = "low"
model_provider = "relay-a"
model = "model-a"

# a provider I added by hand
[model_providers.local]
name = "Local"   # keep this comment
base_url = "http://127.0.0.1:9/v1"
wire_api = "responses"

[model_providers.relay-a]
name = "relay-a.example"
base_url = "https://relay-a.example/v1"
wire_api = "responses"
http_headers = { Authorization = "Bearer sk-a" }
)";

const std::string codex_b_section = R"(
[model_providers.relay-b]
name = "relay-b.example"
base_url = "https://relay-b.example/v1"
wire_api = "responses"
http_headers = { Authorization = "Bearer sk-b" }
)";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(CodexRelayEntries, AddSelectUpdateAndRemove) {
    const std::string with_a = ok(point_codex_text(codex_own, relay_a));
    EXPECT_EQ(with_a, codex_a);

    // B beside A: only the selector, the model and B's own section change.
    const std::string with_b = ok(point_codex_text(with_a, relay_b));
    const std::string expected_b =
        replaced(codex_a, "\"relay-a\"\nmodel = \"model-a\"", "\"relay-b\"\nmodel = \"model-b\"") + codex_b_section;
    EXPECT_EQ(with_b, expected_b);

    // Back to A: A's section as it was, B's kept for the next switch.
    const std::string back_to_a = ok(point_codex_text(with_b, relay_a));
    EXPECT_EQ(back_to_a, codex_a + codex_b_section);

    // A with a new key: its header value alone changes.
    RelayEntry rekeyed = relay_a;
    rekeyed.config.api_key = "sk-a2";
    EXPECT_EQ(ok(point_codex_text(back_to_a, rekeyed)),
              replaced(codex_a + codex_b_section, "Bearer sk-a\"", "Bearer sk-a2\""));

    // Removing B, not selected: its section goes, nothing else.
    EXPECT_EQ(ok(remove_codex_text(back_to_a, "relay-b", std::nullopt)), codex_a);
    // Removing A, selected, with B to fall back on.
    EXPECT_EQ(ok(remove_codex_text(back_to_a, "relay-a", relay_b)),
              replaced(replaced(codex_a, "\"relay-a\"\nmodel = \"model-a\"", "\"relay-b\"\nmodel = \"model-b\""),
                       codex_a.substr(codex_a.find("\n[model_providers.relay-a]")), "") +
                  codex_b_section);
    // Removing A, selected, with none: the selector goes; the model stays the user's.
    EXPECT_EQ(ok(remove_codex_text(codex_a, "relay-a", std::nullopt)),
              replaced(codex_a.substr(0, codex_a.find("\n[model_providers.relay-a]")),
                       "model_provider = \"relay-a\"\n", ""));
    // A relay the file does not name: the same text back.
    EXPECT_EQ(ok(remove_codex_text(codex_own, "relay-z", std::nullopt)), codex_own);
    // The last provider out: the table that held only it goes with it.
    EXPECT_EQ(ok(remove_codex_text(ok(point_codex_text(std::nullopt, relay_a)), "relay-a", std::nullopt)),
              "model = \"model-a\"\n");
}

TEST(CodexRelayEntries, WhatEarlierVersionsWroteBecomesTheRelaysEntry) {
    struct Case {
        std::string name;
        std::string custom_base_url;
        bool migrated;
    };
    const std::vector<Case> cases = {
        {"root as typed", "https://relay-a.example", true},
        {"root with /v1", "https://relay-a.example/v1", true},
        {"root with /v1/", "https://relay-a.example/v1/", true},
        {"another relay", "https://other.example/v1", false},
    };
    for (const auto& c : cases) {
        const std::string earlier = "model_provider = \"custom\"\nmodel = \"old\"\n\n[model_providers.custom]\n"
                                    "name = \"velnor\"\nbase_url = \"" + c.custom_base_url + "\"\nwire_api = \"responses\"\n"
                                    "http_headers = { Authorization = \"Bearer sk-old\" }\n";
        const std::string text = ok(point_codex_text(earlier, relay_a));
        EXPECT_EQ(text.find("[model_providers.custom]") == std::string::npos, c.migrated) << c.name << "\n" << text;
        EXPECT_NE(text.find("model_provider = \"relay-a\"\nmodel = \"model-a\"\n"), std::string::npos) << c.name;
        EXPECT_NE(text.find("[model_providers.relay-a]\n"), std::string::npos) << c.name;
    }
}

TEST(CodexRelayEntries, RefusesWhatItCannotEditWithoutChangingIt) {
    RelayEntry bad_id = relay_a;
    bad_id.id = "Relay.A";
    RelayEntry nul_key = relay_a;
    nul_key.config.api_key = std::string("sk\0a", 4);
    struct Case {
        std::string file;
        RelayEntry relay;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"model_providers = { local = { name = \"x\" } }\n", relay_a, "config shape error: codex model_providers 不是 table"},
        {"[model_providers]\nrelay-a = \"x\"\n", relay_a, "config shape error: codex model_providers.relay-a 不是 table"},
        {"[[model_providers.relay-a]]\nname = \"x\"\n", relay_a, "config shape error: codex model_providers.relay-a 不是 table"},
        {"model = \n", relay_a, "toml parse error: "},
        {"", bad_id, "io error: the relay id \"Relay.A\" is not 1 to 63 of a-z, 0-9 and '-'; nothing is written"},
        {"", nul_key, "io error: the relay key holds a NUL character; nothing is written"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(point_codex_text(c.file, c.relay));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
    }
    EXPECT_EQ(error_of(remove_codex_text(std::nullopt, "relay-a", std::nullopt)),
              "io error: no such file; nothing to remove");
    EXPECT_EQ(error_of(remove_codex_text("model_providers = 1\n", "relay-a", std::nullopt)),
              "config shape error: codex model_providers 不是 table");
}

TEST(CodexRelayEntries, WritesThroughTheFileWithABackup) {
    testing::TempDir home;
    const auto target = home.path() / "config.toml";
    testing::write_file(target, codex_own);
    const auto written = point_codex(target, relay_a);
    ASSERT_TRUE(written.has_value()) << written.error().text();
    ASSERT_TRUE(written->has_value());
    EXPECT_EQ(testing::read_file(**written), codex_own);
    EXPECT_EQ(testing::read_file(target), codex_a);
    const auto removed = remove_codex_entry(target, "relay-a", std::nullopt);
    ASSERT_TRUE(removed.has_value()) << removed.error().text();
    EXPECT_EQ(testing::read_file(target).find("relay-a"), std::string::npos);
}

// ---- OpenClaw ---------------------------------------------------------------

const std::string openclaw_own = R"(// my setup
{
  models: { providers: { local: { baseUrl: 'http://127.0.0.1:9/v1', apiKey: 'sk-local', api: 'openai-completions',
                                  models: [{ id: 'tiny', name: 'Tiny' }] } } },
  agents: { defaults: { model: { primary: 'local/tiny', fallbacks: ['local/tiny'] } } },
})";

const Json local_provider = Json::parse(
    R"({"baseUrl": "http://127.0.0.1:9/v1", "apiKey": "sk-local", "api": "openai-completions",
        "models": [{"id": "tiny", "name": "Tiny"}]})");

Json parsed(const std::string& text) { return Json::parse(text); }

TEST(OpenClawRelayEntries, AddSelectAndRemove) {
    const Json with_a = parsed(ok(point_openclaw_text(openclaw_own, relay_a)));
    EXPECT_EQ(with_a["models"]["providers"]["local"], local_provider);
    EXPECT_EQ(with_a["models"]["providers"]["relay-a"],
              Json::parse(R"({"baseUrl": "https://relay-a.example/v1", "apiKey": "sk-a", "api": "openai-completions",
                              "models": [{"id": "model-a", "name": "model-a"}]})"));
    EXPECT_EQ(with_a["agents"]["defaults"]["model"],
              Json::parse(R"({"primary": "relay-a/model-a", "fallbacks": ["local/tiny"]})"));

    const std::string b_text = ok(point_openclaw_text(with_a.dump(2), relay_b));
    const std::string a_again = ok(point_openclaw_text(b_text, relay_a));
    const Json back = parsed(a_again);
    EXPECT_EQ(back["models"]["providers"]["local"], local_provider);
    EXPECT_EQ(back["models"]["providers"]["relay-a"], with_a["models"]["providers"]["relay-a"]);
    EXPECT_EQ(back["models"]["providers"]["relay-b"]["apiKey"], "sk-b");
    EXPECT_EQ(back["agents"]["defaults"]["model"]["primary"], "relay-a/model-a");

    // Removing the selected relay: B takes over; the fallbacks naming A go.
    Json with_fallbacks = back;
    with_fallbacks["agents"]["defaults"]["model"]["fallbacks"] = {"local/tiny", "relay-a/model-a"};
    with_fallbacks["agents"]["defaults"]["models"] = {{"relay-a/model-a", Json::object()}, {"local/tiny", Json::object()}};
    const Json to_b = parsed(ok(remove_openclaw_text(with_fallbacks.dump(2), "relay-a", relay_b)));
    EXPECT_FALSE(to_b["models"]["providers"].contains("relay-a"));
    EXPECT_EQ(to_b["agents"]["defaults"]["model"],
              Json::parse(R"({"primary": "relay-b/model-b", "fallbacks": ["local/tiny"]})"));
    EXPECT_EQ(to_b["agents"]["defaults"]["models"], Json::parse(R"({"local/tiny": {}})"));
    // Without one the agent is left without a primary, the user's provider kept.
    const Json unpointed = parsed(ok(remove_openclaw_text(back.dump(2), "relay-a", std::nullopt)));
    EXPECT_FALSE(unpointed["agents"]["defaults"]["model"].contains("primary"));
    EXPECT_EQ(unpointed["models"]["providers"]["local"], local_provider);
    // A relay it does not name: the text as it was.
    EXPECT_EQ(ok(remove_openclaw_text(openclaw_own, "relay-z", std::nullopt)), openclaw_own);
    // Named only among the fallbacks: those go.
    const std::string named = R"({"agents": {"defaults": {"model": {"primary": "local/tiny", "fallbacks": ["relay-a/x"]}}}})";
    EXPECT_EQ(parsed(ok(remove_openclaw_text(named, "relay-a", std::nullopt)))["agents"]["defaults"]["model"],
              Json::parse(R"({"primary": "local/tiny", "fallbacks": []})"));
}

TEST(OpenClawRelayEntries, TheCustomProviderOfTheSameRelayIsRenamed) {
    const std::string earlier = R"({"models": {"providers": {"custom": {"baseUrl": "https://relay-a.example/v1",
        "apiKey": "sk-old", "api": "openai-completions",
        "models": [{"id": "mine", "name": "Mine", "contextWindow": 32000}]}}},
        "agents": {"defaults": {"model": {"primary": "custom/mine", "fallbacks": ["custom/mine"]},
                                "models": {"custom/mine": {"alias": "m"}}}}})";
    const Json text = parsed(ok(point_openclaw_text(earlier, relay_a)));
    EXPECT_FALSE(text["models"]["providers"].contains("custom"));
    const Json& entry = text["models"]["providers"]["relay-a"];
    EXPECT_EQ(entry["apiKey"], "sk-a");
    EXPECT_EQ(entry["models"][0], Json::parse(R"({"id": "mine", "name": "Mine", "contextWindow": 32000})"));
    EXPECT_EQ(text["agents"]["defaults"]["model"],
              Json::parse(R"({"primary": "relay-a/model-a", "fallbacks": ["relay-a/mine"]})"));
    EXPECT_EQ(text["agents"]["defaults"]["models"], Json::parse(R"({"relay-a/mine": {"alias": "m"}})"));

    // Another relay's "custom" stays.
    const std::string other = R"({"models": {"providers": {"custom": {"baseUrl": "https://other.example/v1"}}}})";
    EXPECT_TRUE(parsed(ok(point_openclaw_text(other, relay_a)))["models"]["providers"].contains("custom"));
}

TEST(OpenClawRelayEntries, RefusesWhatItCannotEditWithoutChangingIt) {
    RelayEntry no_model = relay_a;
    no_model.config.model.reset();
    struct Case {
        std::string file;
        RelayEntry relay;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"[]", relay_a, "config shape error: openclaw.json 顶层不是对象"},
        {R"({"models": {"providers": []}})", relay_a, "config shape error: openclaw.json 的 models.providers 不是对象"},
        {R"({"models": {"providers": {"relay-a": "x"}}})", relay_a,
         "config shape error: openclaw.json 的 models.providers.relay-a 不是对象"},
        {R"({"agents": {"defaults": {"model": 3}}})", relay_a,
         "config shape error: openclaw.json 的 agents.defaults.model 不是对象或字符串"},
        {"{ nope", relay_a, "json5 parse error: "},
        {"{}", no_model, "config shape error: openclaw.json 必须选定一个模型"},
    };
    for (const auto& c : cases) {
        const std::string error = error_of(point_openclaw_text(c.file, c.relay));
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.file;
    }
    EXPECT_EQ(error_of(remove_openclaw_text("[]", "relay-a", std::nullopt)),
              "config shape error: openclaw.json 顶层不是对象");
}

// ---- Claude Code ------------------------------------------------------------

TEST(ClaudeRelayEntries, OneSetInEnvTheUsersMembersKept) {
    const std::string own = R"({"env": {"BASH_DEFAULT_TIMEOUT_MS": "60000"}, "permissions": {"allow": []}})";
    const std::string with_a = ok(point_claude_text(own, relay_a));
    EXPECT_EQ(parsed(with_a)["env"], Json::parse(R"({"BASH_DEFAULT_TIMEOUT_MS": "60000",
        "ANTHROPIC_BASE_URL": "https://relay-a.example", "ANTHROPIC_AUTH_TOKEN": "sk-a", "ANTHROPIC_MODEL": "model-a"})"));
    const auto is_a = [](const std::string& address) { return address == "https://relay-a.example"; };
    const auto is_z = [](const std::string&) { return false; };
    EXPECT_EQ(parsed(ok(remove_claude_text(with_a, is_a, std::nullopt))), parsed(own));
    EXPECT_EQ(parsed(ok(remove_claude_text(with_a, is_a, relay_b))), parsed(ok(point_claude_text(own, relay_b))));
    EXPECT_EQ(ok(remove_claude_text(with_a, is_z, std::nullopt)), with_a);
    EXPECT_EQ(error_of(remove_claude_text(R"({"env": null})", is_a, std::nullopt)),
              "config shape error: claude settings.json 的 env 不是对象");
}

TEST(RelayEntryIds, OnlyLowerCaseLettersDigitsAndDashes) {
    for (const char* id : {"a", "relay-a", "127-0-0-1-8080", "r0"}) EXPECT_TRUE(valid_relay_id(id)) << id;
    for (const std::string& id : std::vector<std::string>{"", "-a", "Relay", "a.b", "a b", "a_b", "a/b", "中转", std::string(64, 'a')}) {
        EXPECT_FALSE(valid_relay_id(id)) << id;
    }
}

}  // namespace
}  // namespace config_writer
