#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include "install/streaming_runner.hpp"
#include "sys/login_shell.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;

class StreamingRunner : public testing::Test {
protected:
    void SetUp() override { env.set("SHELL", install_fake_login_shell(dir.path()).string()); }

    /// The "line" of every "log" event, in order.
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (const auto& event : application.install_log()) {
            EXPECT_EQ(event["kind"], "log");
            result.push_back(event["line"]);
        }
        return result;
    }

    ScopedEnv env;
    TempDir dir;
    RecordingApplication application;
};

TEST_F(StreamingRunner, SilentSuccessSendsNothing) {
    const auto result = app::run_command_streaming(application, "true", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    EXPECT_TRUE(application.install_log().empty());
}

TEST_F(StreamingRunner, NonZeroExitIsFalse) {
    const auto result = app::run_command_streaming(application, "echo failing; exit 3", {});
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->succeeded);
    EXPECT_EQ(lines(), std::vector<std::string>{"failing"});
}

TEST_F(StreamingRunner, SendsLinesOfBothStreamsBeforeReturning) {
    const auto result = app::run_command_streaming(
        application, "printf 'a\\r\\nb\\rc\\n'; printf 'err line\\nlast err' >&2; printf 'tail'", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    auto got = lines();
    std::vector<std::string> out_lines;
    std::vector<std::string> err_lines;
    for (const auto& line : got) {
        (line.find("err") != std::string::npos ? err_lines : out_lines).push_back(line);
    }
    EXPECT_EQ(out_lines, (std::vector<std::string>{"a", "b\rc", "tail"}));
    EXPECT_EQ(err_lines, (std::vector<std::string>{"err line", "last err"}));
}

TEST_F(StreamingRunner, InvalidUtf8DoesNotStopTheStream) {
    const auto result =
        app::run_command_streaming(application, "printf 'ok\\n\\377bad\\n'; i=0; while [ $i -lt 3 ]; do echo more$i; i=$((i+1)); done", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(lines(), (std::vector<std::string>{"ok", "\xEF\xBF\xBD" "bad", "more0", "more1", "more2"}));
}

TEST_F(StreamingRunner, StepEnvironmentReachesTheCommand) {
    env.set("npm_config_registry", std::nullopt);
    const auto result = app::run_command_streaming(
        application, "printf '%s|%s\\n' \"$npm_config_registry\" \"$SECOND\"",
        {{"npm_config_registry", "http://127.0.0.1:9/registry"}, {"SECOND", "two"}});
    ASSERT_TRUE(result);
    EXPECT_EQ(lines(), std::vector<std::string>{"http://127.0.0.1:9/registry|two"});
}

TEST_F(StreamingRunner, UnstartableShellIsAnErrorWithoutEvents) {
    env.set("SHELL", (dir.path() / "missing-shell").string());
    const auto result = app::run_command_streaming(application, "true", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "启动失败:No such file or directory");
    EXPECT_TRUE(application.install_log().empty());
}

TEST_F(StreamingRunner, LingeringChildHoldingStderrDoesNotHoldTheStep) {
    // The background sleep keeps standard error open long after the shell ends.
    const auto started = std::chrono::steady_clock::now();
    const auto result = app::run_command_streaming(application, "sleep 20 >/dev/null & echo started", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(lines(), std::vector<std::string>{"started"});
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST_F(StreamingRunner, AProcessLeftHoldingStandardOutputDoesNotHoldTheStep) {
    const auto result = app::run_command_streaming(application, "sleep 20 & echo started", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    EXPECT_EQ(result->end, app::StepEnd::exited);
    EXPECT_EQ(lines(), std::vector<std::string>{"started"});
}

TEST_F(StreamingRunner, BashWithoutATerminalKeepsItsPathButNotItsJobControlLines) {
    // A real bash, as the user's login shell, whose profile puts a tool on PATH.
    const auto home = dir.path() / "home";
    write_script(dir.path() / "tools" / "mytool", "#!/bin/sh\necho mytool ran\n");
    write_file(home / ".bash_profile", "export PATH=\"" + (dir.path() / "tools").string() + ":$PATH\"\n");
    env.set("HOME", home.string());
    env.set("SHELL", "/bin/bash");
    env.set("LANGUAGE", std::nullopt);

    // Started alone in a session of its own, bash says it has no terminal...
    const auto raw = sys::run_captured(sys::login_shell_command("true"));
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->err.find("no job control in this shell"), std::string::npos) << raw->err;

    // ...which the step's log leaves out; its own error lines stay.
    const auto result = app::run_command_streaming(application, "mytool; echo 'qelvo: own line' >&2", {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->succeeded);
    auto got = lines();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"mytool ran", "qelvo: own line"}));
}

}  // namespace
