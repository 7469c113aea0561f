// The saved relays through the real binary: a relay set up by an earlier
// version adopted, relays saved, checked, renamed and removed; their keys in
// the keychain or the fallback file, never in an answer, an event or the list.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "fake_relay.hpp"
#include "run_harbix.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::mode_of;
using testsupport::read_file;

class SavedRelaysInvoke : public ::testing::Test {
protected:
    /// Runs `harbix invoke` and checks that no key shows anywhere in what it printed.
    json invoke(const std::string& command, const json& args, bool ok = true) {
        auto run = harbix({"invoke", command, args.dump()}, m_env);
        for (const char* key : {"sk-earlier-4242", "sk-second-4242"}) {
            EXPECT_EQ(run.out.find(key), std::string::npos) << command << " answered a key: " << run.out;
            EXPECT_EQ(run.err.find(key), std::string::npos) << command << " printed a key: " << run.err;
        }
        EXPECT_EQ(run.status.code, ok ? 0 : 1) << command << ": " << run.out << run.err;
        return json::parse(run.out, nullptr, false);
    }

    void expect_no_key_in_the_list() {
        const std::string list = read_file(m_config / "relays.json");
        ASSERT_FALSE(list.empty());
        for (const char* key : {"sk-earlier-4242", "sk-second-4242"}) {
            EXPECT_EQ(list.find(key), std::string::npos) << list;
        }
        EXPECT_EQ(mode_of(m_config / "relays.json"), 0600u);
    }

    testsupport::TempDir m_home_dir{"harbix-saved-relays"};
    const fs::path m_home = m_home_dir.path();
    const fs::path m_config = m_home / "config" / "harbix";
    std::vector<std::pair<std::string, std::string>> m_env{
        {"HOME", m_home.string()}, {"XDG_CONFIG_HOME", (m_home / "config").string()},
        {"no_proxy", "127.0.0.1"}, {"NO_PROXY", "127.0.0.1"}};
    realtools::FakeRelay m_first;
    realtools::FakeRelay m_second;
};

TEST_F(SavedRelaysInvoke, WithoutAKeychainKeysGoToTheOwnerOnlyFileAndNowhereElse) {
#if defined(__APPLE__)
    GTEST_SKIP() << "a Mac's login Keychain needs no session bus";
#endif
    m_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/harbix-no-bus");

    // What an earlier version wrote becomes the first saved relay, once.
    invoke("apply_relay", {{"id", "codex"}, {"baseUrl", m_first.root() + "/v1"}, {"apiKey", "sk-earlier-4242"},
                           {"model", "harbix-relay-model"}});
    json list = invoke("list_relays", json::object());
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["relay"], m_first.root());
    EXPECT_EQ(list[0]["id"], "127-0-0-1-" + m_first.root().substr(m_first.root().rfind(':') + 1));
    EXPECT_EQ(list[0]["tools"], json::array({"codex"}));
    EXPECT_EQ(list[0]["key_in"], "file");
    const std::string first_id = list[0]["id"];

    json saved = invoke("save_relay", {{"baseUrl", m_second.root()},
                                       {"apiKey", " sk-second-4242 "},
                                       {"name", "备用"},
                                       {"models", {"harbix-relay-model"}}});
    EXPECT_EQ(saved["created"], true);
    EXPECT_EQ(saved["name"], "备用");
    EXPECT_EQ(saved["key_in"], "file");
    ASSERT_TRUE(saved["key_notice"].is_string());
    EXPECT_NE(saved["key_notice"].get<std::string>().find((m_config / "relay-keys.json").string()), std::string::npos);
    const std::string second_id = saved["id"];
    EXPECT_NE(first_id, second_id);

    // Saving the adopted relay again updates it, never a duplicate.
    EXPECT_EQ(invoke("save_relay", {{"baseUrl", m_first.root() + "/"}, {"apiKey", "sk-earlier-4242"}})["created"], false);
    EXPECT_EQ(invoke("list_relays", json::object()).size(), 2u);

    const std::string keys = read_file(m_config / "relay-keys.json");
    EXPECT_NE(keys.find("sk-second-4242"), std::string::npos);
    EXPECT_EQ(mode_of(m_config / "relay-keys.json"), 0600u);
    expect_no_key_in_the_list();

    // The check of a saved relay reads its key back and keeps its verdicts.
    json check = invoke("check_relay", {{"id", second_id}});
    EXPECT_EQ(check["id"], second_id);
    ASSERT_EQ(check["tools"].size(), 4u) << check;
    for (const auto& tool : check["tools"]) EXPECT_EQ(tool["ok"], true) << tool;
    ASSERT_FALSE(m_second.seen().empty());
    for (const auto& seen : m_second.seen()) EXPECT_EQ(seen.key, "sk-second-4242") << seen.path;
    list = invoke("list_relays", json::object());
    EXPECT_EQ(list[1]["check"]["tools"].size(), 4u) << list;
    EXPECT_EQ(list[1]["models"], json::array({"harbix-relay-model"}));

    EXPECT_EQ(invoke("rename_relay", {{"id", first_id}, {"name", "便宜的"}})["name"], "便宜的");

    // Pointing Codex at a saved relay by its id: its own entry, with the key read back.
    json switched = invoke("switch_relay", {{"relay", second_id}, {"tools", {"codex"}}});
    ASSERT_EQ(switched.size(), 1u) << switched;
    EXPECT_EQ(switched[0]["ok"], true) << switched;
    const fs::path codex_file = m_home / ".codex" / "config.toml";
    std::string codex = read_file(codex_file);
    EXPECT_NE(codex.find("model_provider = \"" + second_id + "\""), std::string::npos) << codex;
    EXPECT_NE(codex.find("sk-second-4242"), std::string::npos) << codex;
    EXPECT_EQ(invoke("switch_relay", {{"relay", "no-such-relay"}, {"tools", {"codex"}}}, false),
              "没有这个中转站:no-such-relay");

    // Removing it takes its entry out of Codex's file as well.
    json removed = invoke("remove_relay", {{"id", second_id}});
    EXPECT_EQ(removed["id"], second_id);
    EXPECT_EQ(removed["tool_entries"], json::parse(R"([{"id": "codex", "ok": true, "text": ""}])")) << removed;
    codex = read_file(codex_file);
    EXPECT_EQ(codex.find(second_id), std::string::npos) << codex;
    EXPECT_EQ(codex.find("sk-second-4242"), std::string::npos) << codex;
    EXPECT_EQ(read_file(m_config / "relay-keys.json").find("sk-second-4242"), std::string::npos);
    EXPECT_EQ(invoke("check_relay", {{"id", second_id}}, false), "没有这个中转站:" + second_id);
    list = invoke("list_relays", json::object());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["name"], "便宜的");
    expect_no_key_in_the_list();
}

// Hermes keeps each saved relay in its own `providers` entry: a switch
// changes `model.provider`, the user's own provider and comments stay byte
// for byte, what an earlier version wrote becomes the first relay's entry,
// and removing a relay takes its entry out.
TEST_F(SavedRelaysInvoke, HermesSwitchesBetweenItsOwnEntriesAndKeepsTheUsersProvider) {
#if defined(__APPLE__)
    GTEST_SKIP() << "a Mac's login Keychain needs no session bus";
#endif
    m_env.emplace_back("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/harbix-no-bus");
    const fs::path file = m_home / ".hermes" / "config.yaml";
    const std::string mine = "# providers I added\nproviders:\n  mine:   # my own server\n"
                             "    base_url: http://127.0.0.1:9/v1\n    api_key: sk-mine\n";
    testsupport::write_file(file, "# my Hermes\nmodel:\n  default: my-model  # mine\n" + mine +
                                      "terminal: {backend: local}   # flow stays flow\n");

    invoke("apply_relay", {{"id", "hermes"}, {"baseUrl", m_first.root()}, {"apiKey", "sk-earlier-4242"},
                           {"model", "harbix-relay-model"}});
    json list = invoke("list_relays", json::object());
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["tools"], json::array({"hermes"}));
    const std::string first_id = list[0]["id"];
    const std::string second_id =
        invoke("save_relay", {{"baseUrl", m_second.root()}, {"apiKey", "sk-second-4242"}, {"model", "second-model"}})["id"];

    const auto tools_of = [&](const std::string& id) {
        for (const auto& relay : invoke("list_relays", json::object())) {
            if (relay["id"] == id) return relay["tools"];
        }
        return json();
    };
    const auto count = [](const std::string& text, const std::string& part) {
        std::size_t found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    };
    bool pointed_at_first = false;
    for (const std::string& to : {second_id, first_id, second_id}) {
        json switched = invoke("switch_relay", {{"relay", to}, {"tools", {"hermes"}}});
        ASSERT_EQ(switched.size(), 1u) << switched;
        EXPECT_EQ(switched[0]["ok"], true) << switched;
        const std::string written = read_file(file);
        EXPECT_NE(written.find("  provider: custom:" + to + "\n"), std::string::npos) << written;
        EXPECT_NE(written.find(mine), std::string::npos) << "the user's own provider changed:\n" << written;
        EXPECT_NE(written.find("terminal: {backend: local}   # flow stays flow\n"), std::string::npos) << written;
        // The relay an earlier version set up in `model` gives way to the entry
        // in use, as in Hermes' own switch; once pointed at, it is one entry,
        // never a second copy.
        EXPECT_EQ(written.find("  base_url: " + m_first.root() + "/v1\n  api"), std::string::npos) << written;
        EXPECT_EQ(count(written, "sk-earlier-4242"), to == second_id && !pointed_at_first ? 0u : 1u) << written;
        pointed_at_first = pointed_at_first || to == first_id;
        EXPECT_EQ(tools_of(to), json::array({"hermes"}));
        EXPECT_EQ(tools_of(to == first_id ? second_id : first_id), json::array());
    }

    // Removing the relay in use takes its entry out and leaves Hermes unpointed.
    json removed = invoke("remove_relay", {{"id", second_id}});
    EXPECT_EQ(removed["tool_entries"], json::parse(R"([{"id": "hermes", "ok": true, "text": ""}])")) << removed;
    const std::string left = read_file(file);
    EXPECT_EQ(left.find(second_id), std::string::npos) << left;
    EXPECT_EQ(left.find("sk-second-4242"), std::string::npos) << left;
    EXPECT_EQ(left.find("provider:"), std::string::npos) << left;
    EXPECT_NE(left.find(mine), std::string::npos) << left;
    EXPECT_EQ(count(left, first_id), 1u) << left;
    EXPECT_EQ(count(left, "sk-earlier-4242"), 1u) << left;
}

// Run by the test "saved_relays_keyring" inside a D-Bus session with an
// unlocked GNOME Keyring (tests/support/with_keyring.sh).
TEST_F(SavedRelaysInvoke, KeysGoToTheSecretServiceAndComeBackFromIt) {
    if (std::getenv("HARBIX_KEYRING") == nullptr || std::string(std::getenv("HARBIX_KEYRING")) != "unlocked") {
        GTEST_SKIP() << "runs inside with_keyring.sh unlocked";
    }
    json saved = invoke("save_relay", {{"baseUrl", m_second.root()}, {"apiKey", "sk-second-4242"}});
    EXPECT_EQ(saved["key_in"], "keychain");
    EXPECT_EQ(saved["key_notice"], nullptr);
    EXPECT_FALSE(fs::exists(m_config / "relay-keys.json"));
    expect_no_key_in_the_list();

    json check = invoke("check_relay", {{"id", saved["id"]}});
    ASSERT_EQ(check["tools"].size(), 4u) << check;
    for (const auto& seen : m_second.seen()) EXPECT_EQ(seen.key, "sk-second-4242") << seen.path;

    invoke("remove_relay", {{"id", saved["id"]}});
    EXPECT_EQ(invoke("check_relay", {{"id", saved["id"]}}, false), "没有这个中转站:" + saved["id"].get<std::string>());
}

}  // namespace
