// The saved relay commands through the real command table: what each
// tool's file already points at is adopted with its key, and no answer
// carries a key.

#include <gtest/gtest.h>

#include <sstream>

#include "bridge/dispatcher.hpp"
#include "relays/saved_relays.hpp"
#include "shell/headless.hpp"
#include "testsupport/scaffolding.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

class SavedRelayCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // No keychain here: keys go to the file beside the list.
        m_env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/harbix-no-bus");
        m_env.set("XDG_CONFIG_HOME", std::nullopt);
    }

    testsupport::ScopedEnv m_env;
    testsupport::TempDir m_home_dir{"harbix-home"};
    const fs::path m_home = m_home_dir.path();
    std::ostringstream m_events;
    HeadlessApplication m_app{engine::Settings::defaults(), m_events};
    Dispatcher m_dispatcher{command_table(), m_app, m_home};
};

TEST_F(SavedRelayCommands, WhatEachToolPointsAtIsAdoptedWithItsKeyOnce) {
    for (const char* id : {"claude-code", "codex", "openclaw", "hermes"}) {
        testsupport::TempDir home_dir("harbix-home");
        Dispatcher dispatcher{command_table(), m_app, home_dir.path()};
        ASSERT_TRUE(dispatcher.call("apply_relay", {{"id", id},
                                                    {"baseUrl", "https://relay.example/v1"},
                                                    {"apiKey", "sk-earlier-77"},
                                                    {"model", "m-1"}}));
        Answer list = dispatcher.call("list_relays", Json::object());
        ASSERT_TRUE(list) << list.error();
        ASSERT_EQ(list->size(), 1u) << id << ": " << list->dump();
        EXPECT_EQ((*list)[0]["id"], "relay-example") << id;
        EXPECT_EQ((*list)[0]["relay"], "https://relay.example") << id;
        EXPECT_EQ((*list)[0]["tools"], Json::array({id}));
        EXPECT_EQ(list->dump().find("sk-earlier-77"), std::string::npos);
        auto found = relays::find_saved_relay(home_dir.path(), "relay-example");
        ASSERT_TRUE(found) << id << ": " << found.error();
        EXPECT_EQ(found->key, "sk-earlier-77") << id;
        EXPECT_EQ(testsupport::read_file(home_dir.path() / ".config" / "harbix" / "relays.json").find("sk-earlier"),
                  std::string::npos);

        // Once: removed, it does not come back while the tool still points there.
        ASSERT_TRUE(dispatcher.call("remove_relay", {{"id", "relay-example"}}));
        EXPECT_EQ(dispatcher.call("list_relays", Json::object())->size(), 0u) << id;
    }
}

TEST_F(SavedRelayCommands, BadInputIsAnsweredPlainlyAndSavesNothing) {
    const std::pair<Json, const char*> cases[] = {
        {{{"baseUrl", "ftp://relay.example"}, {"apiKey", "sk"}}, "中转站地址只能用 http:// 或 https:// 开头。"},
        {{{"baseUrl", "https://relay.example"}, {"apiKey", "  "}}, "请先填入密钥。"},
        {{{"baseUrl", "https://relay.example"}, {"apiKey", "sk\r\nX: 1"}}, "这个密钥看起来不对,请重新复制一次。"},
        {{{"baseUrl", "https://relay.example"}, {"apiKey", "sk"}, {"name", std::string(65, 'n')}},
         "名字太长了,请用 64 个字以内。"},
    };
    for (const auto& [args, text] : cases) {
        Answer answer = m_dispatcher.call("save_relay", args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_EQ(answer.error(), text);
    }
    EXPECT_EQ(m_dispatcher.call("list_relays", Json::object())->size(), 0u);
    EXPECT_EQ(m_dispatcher.call("check_relay", Json::object()).error(), "请先填入中转站地址。");
    EXPECT_EQ(m_dispatcher.call("rename_relay", {{"id", "x"}, {"name", "y"}}).error(), "没有这个中转站:x");
}

}  // namespace
}  // namespace app
