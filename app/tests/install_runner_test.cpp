#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>

#include "bridge/dispatcher.hpp"
#include "install/install_runner.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;
using std::chrono::milliseconds;

TEST(SubstituteResourceDir, ReplacesEveryPlaceholderWithQuotesDoubled) {
    struct Case {
        std::string command;
        std::string dir;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a __RESOURCE_DIR__ b __RESOURCE_DIR__", "/res", "a /res b /res"},
        {"'__RESOURCE_DIR__\\x'+'__RESOURCE_DIR__'", "", "'\\x'+''"},
        {"& '__RESOURCE_DIR__\\s.ps1'", "C:\\it's", "& 'C:\\it''s\\s.ps1'"},
        {"no placeholder", "/res", "no placeholder"},
        {"__RESOURCE_DIR____RESOURCE_DIR__", "x", "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::substitute_resource_dir(c.command, c.dir), c.expected) << c.command;
    }
}

engine::InstallStep step(std::string title, std::string command, bool optional = false) {
    return engine::InstallStep{.title = std::move(title),
                               .explain = "",
                               .command = std::move(command),
                               .env = {},
                               .optional = optional,
                               .provides_command = {}};
}

/// A step after which the tool's command must answer with its version.
engine::InstallStep providing(std::string title, std::string command, std::string tool_command) {
    auto result = step(std::move(title), std::move(command));
    result.provides_command = std::move(tool_command);
    return result;
}

app::ToolStatus seen(bool installed, std::optional<std::string> version) {
    return app::ToolStatus{.id = engine::Tool::openclaw,
                           .installed = installed,
                           .version = std::move(version),
                           .update_available = false,
                           .client_installed = false};
}

class InstallRunner : public testing::Test {
protected:
    void SetUp() override { env.set("SHELL", install_fake_login_shell(dir.path()).string()); }

    /// The log as compact JSON texts, easy to compare whole.
    [[nodiscard]] std::vector<std::string> log() const {
        std::vector<std::string> texts;
        for (const auto& event : application.install_log()) {
            texts.push_back(event.dump());
        }
        return texts;
    }

    /// Detection that finds the tool with a version on the given look
    /// (1-based), or never.
    app::ToolCheck found_on_look(int look) {
        return [this, look] {
            const bool found = ++looks == look;
            return seen(found, found ? std::optional<std::string>("1.0.0") : std::nullopt);
        };
    }

    ScopedEnv env;
    TempDir dir;
    RecordingApplication application;
    std::atomic<int> looks = 0;
};

TEST_F(InstallRunner, AllStepsSucceedAndToolFoundOnSecondLook) {
    const bool ok = app::run_install_steps(application, {step("一", "echo one"), step("二", "echo two >&2")}, "",
                                           found_on_look(2), milliseconds(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"one"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"log","line":"two"})",
                         R"({"kind":"step_end","index":1,"ok":true})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"done","ok":true})",
                     }));
}

TEST_F(InstallRunner, ToolNeverFoundAfterThreeLooks) {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = app::run_install_steps(application, {step("一", "true")}, "", found_on_look(0));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 3);
    // Two one-second waits between the three looks.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(2000));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"log","line":"  ✗ 装完后没能检测到这个工具,可能没装成功。"})",
                         R"({"kind":"done","ok":false})",
                     }));
}

TEST_F(InstallRunner, FailedRequiredStepStopsWithoutConfirmation) {
    const bool ok = app::run_install_steps(
        application, {step("一", "echo one"), step("二", "echo broke >&2; exit 1"), step("三", "echo three")}, "",
        found_on_look(1), milliseconds(1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"one"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"log","line":"broke"})",
                         R"({"kind":"step_end","index":1,"ok":false})",
                         R"({"kind":"done","ok":false})",
                     }));
}

TEST_F(InstallRunner, FailedOptionalStepDoesNotStop) {
    const bool ok = app::run_install_steps(application, {step("一", "exit 4", true), step("二", "true")}, "",
                                           found_on_look(1), milliseconds(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"step_end","index":0,"ok":false})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"step_end","index":1,"ok":true})",
                         R"({"kind":"done","ok":true})",
                     }));
}

TEST_F(InstallRunner, StartFailureIsLoggedAndFailsTheStep) {
    env.set("SHELL", (dir.path() / "missing-shell").string());
    const bool ok = app::run_install_steps(application, {step("一", "true")}, "", found_on_look(1), milliseconds(1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"启动失败:No such file or directory"})",
                         R"({"kind":"step_end","index":0,"ok":false})",
                         R"({"kind":"done","ok":false})",
                     }));
}

TEST_F(InstallRunner, ResourceFolderReachesTheCommand) {
    const bool ok = app::run_install_steps(application, {step("一", "printf '%s\\n' \"__RESOURCE_DIR__/x\"")},
                                           "/opt/harbix res", found_on_look(1), milliseconds(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log().at(1), R"({"kind":"log","line":"/opt/harbix res/x"})");
}

TEST_F(InstallRunner, AStepThatProvidesTheCommandSucceedsWhenItReportsAVersion) {
    const bool ok = app::run_install_steps(
        application, {providing("装", "echo added 1 package", "openclaw")}, "",
        [this] {
            ++looks;
            return seen(true, "2026.9.6");
        },
        milliseconds(1));
    EXPECT_TRUE(ok);
    EXPECT_EQ(looks, 2) << "one look after the step, one to confirm";
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"装"})",
                         R"({"kind":"log","line":"added 1 package"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"done","ok":true})",
                     }));
}

TEST_F(InstallRunner, AStepWhoseCommandReportsNoVersionFailsWithoutConfirmation) {
    // npm on an old Node.js may pick a placeholder with no command at all, or
    // one that answers without a version; either is not an installation.
    const std::string line =
        R"({"kind":"log","line":"  ✗ 装完后找不到能用的 openclaw 命令(没有读到它的版本号),这一步没装成功。"})";
    for (const auto& found : {seen(false, std::nullopt), seen(true, std::nullopt)}) {
        SCOPED_TRACE(found.installed);
        RecordingApplication recorded;
        int calls = 0;
        const bool ok = app::run_install_steps(
            recorded, {step("一", "true"), providing("装", "echo added 1 package", "openclaw"), step("三", "true")}, "",
            [&] {
                ++calls;
                return found;
            },
            milliseconds(1));
        EXPECT_FALSE(ok);
        EXPECT_EQ(calls, 1);
        std::vector<std::string> texts;
        for (const auto& event : recorded.install_log()) {
            texts.push_back(event.dump());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{
                             R"({"kind":"step_start","index":0,"title":"一"})",
                             R"({"kind":"step_end","index":0,"ok":true})",
                             R"({"kind":"step_start","index":1,"title":"装"})",
                             R"({"kind":"log","line":"added 1 package"})",
                             line,
                             R"({"kind":"step_end","index":1,"ok":false})",
                             R"({"kind":"done","ok":false})",
                         }));
    }
}

TEST_F(InstallRunner, AFailedStepThatProvidesTheCommandIsNotLookedAt) {
    const bool ok = app::run_install_steps(application, {providing("装", "exit 1", "codex")}, "", found_on_look(1),
                                           milliseconds(1));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(log().size(), 3u);
}

TEST(InstallOutcomeText, NamesTheTool) {
    EXPECT_EQ(app::install_outcome_text(engine::Tool::openclaw, true), "OpenClaw 安装完成,可以开始用了。");
    EXPECT_EQ(app::install_outcome_text(engine::Tool::claude_code, false), "Claude Code 安装没成功,点开看看日志。");
}

}  // namespace

namespace {

TEST(RunInstallCommand, UnknownIdRunsNothing) {
    RecordingApplication application;
    app::Dispatcher dispatcher(app::command_table(), application);
    const auto answer = dispatcher.call("run_install", app::Json{{"id", "claude"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "未知工具:claude");
    EXPECT_TRUE(application.install_log().empty());
    EXPECT_TRUE(application.notifications().empty());
}

TEST(RunInstallCommand, FailedInstallAnswersFalseAndNotifies) {
    TempDir dir;
    ScopedEnv env;
    write_script(dir.path() / "failing-shell", "#!/bin/sh\necho 'no luck' >&2\nexit 1\n");
    env.set("SHELL", (dir.path() / "failing-shell").string());
    RecordingApplication application;
    app::Dispatcher dispatcher(app::command_table(), application);
    const auto answer = dispatcher.call("run_install", app::Json{{"id", "claude-code"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), app::Json(false));
    const auto log = application.install_log();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0]["kind"], "step_start");
    EXPECT_EQ(log[1].dump(), R"({"kind":"log","line":"no luck"})");
    EXPECT_EQ(log[2].dump(), R"({"kind":"step_end","index":0,"ok":false})");
    EXPECT_EQ(log[3].dump(), R"({"kind":"done","ok":false})");
    EXPECT_EQ(application.notifications(),
              std::vector<std::string>{"Qelvo AI 工具箱|Claude Code 安装没成功,点开看看日志。"});
}

}  // namespace
