// What each command answers when its work breaks down (an exception escapes
// it), through the dispatcher and the real command table.

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "bridge/dispatcher.hpp"
#include "shell/headless.hpp"

namespace {

using app::Json;

/// The real table, with the named command's work throwing `description`.
std::vector<app::Command> table_where_breaks(std::string_view name, const std::string& description) {
    // The table is a fresh copy for each call, so a broken command does not carry over to the next
    // case. Only `run` is replaced; the command's other fields stay real.
    auto table = app::command_table();
    for (auto& command : table) {
        if (command.name == name) {
            // Captured by copy: the caller's string is a temporary and is gone by the time the
            // dispatcher runs this.
            command.run = [description](const app::Args&, const app::Context&) -> app::Answer {
                throw std::runtime_error(description);
            };
        }
    }
    return table;
}

// Pairs each command with the text thrown from its work and the answer expected in its place. Some
// commands fail with a prefix of their own before that text; others answer an ordinary value, such
// as an empty list, in which the text does not appear.
TEST(AbnormalEnd, EachCommandAnswersInItsOwnWay) {
    struct Case {
        const char* name;
        Json args;
        const char* description;
        app::Answer answer;
    };
    const Json relay_args{{"id", "codex"}, {"baseUrl", "http://127.0.0.1:9"}, {"apiKey", "k"}};
    // Detection never fails: when it breaks down, no tool shows as installed.
    Json not_installed = Json::array();
    // Arrays compare in order, so the ids must stand in the order the command lists them.
    for (const char* id : {"claude-code", "codex", "openclaw", "hermes"}) {
        not_installed.push_back(
            {{"id", id}, {"installed", false}, {"version", nullptr}, {"update_available", false}, {"client_installed", false}, {"update_version", nullptr}});
    }
    const std::vector<Case> cases{
        {"run_install", {{"id", "codex"}}, "no thread", app::fail("安装任务异常:no thread")},
        {"check_network", {{"ids", Json::array()}}, "cannot start thread", Json::array()},
        {"diagnose_connectivity", {{"baseUrl", "http://127.0.0.1:9"}}, "thread failed",
         Json{{"direct_ok", false},
              {"working_proxy", nullptr},
              {"status", "need_vpn"},
              {"message", "检测网络时出了点问题,请重试。"}}},
        {"fetch_models", {{"baseUrl", "http://127.0.0.1:9"}, {"apiKey", "k"}}, "worker died",
         app::fail("拉取任务异常:worker died")},
        {"scan_resources", Json::object(), "unreadable", Json::array()},
        {"fetch_notice", Json::object(), "pool gone", app::fail("拉取公告异常:pool gone")},
        {"apply_relay", relay_args, "disk gone", app::fail("写配置失败:disk gone")},
        {"detect_all", Json::object(), "no shell", not_installed},
        {"get_install_plan", {{"id", "codex"}}, "no plan", app::fail("生成安装计划失败:no plan")},
        {"open_client", {{"id", "codex"}}, "no open", app::fail("启动失败:no open")},
        {"open_cli", {{"id", "codex"}}, "no terminal", app::fail("启动失败:no terminal")},
        {"open_url", {{"url", "https://example.test"}}, "no browser", app::fail("启动失败:no browser")},
    };
    std::ostringstream events;
    app::HeadlessApplication application(engine::Settings::defaults(), events);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dispatcher per case, since each needs its own table; the application is shared. No
        // home folder is given, and the replaced work needs none.
        app::Dispatcher dispatcher(table_where_breaks(c.name, c.description), application, std::nullopt);
        const auto answer = dispatcher.call(c.name, c.args);
        // Stops here on a mismatch, because the branches below read `value()` or `error()` of both
        // answers, and each exists only on its own side.
        ASSERT_EQ(answer.has_value(), c.answer.has_value());
        if (answer) {
            EXPECT_EQ(answer.value(), c.answer.value());
        } else {
            EXPECT_EQ(answer.error(), c.answer.error());
        }
    }
}

}  // namespace
