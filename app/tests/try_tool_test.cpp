// try_tool with stand-in tools found through a stand-in login shell: where it
// runs them, what it leaves behind, and the limit that ends them.

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "sys/process.hpp"
#include "test_support.hpp"
#include "testsupport/processes.hpp"
#include "trying/try_tool.hpp"

namespace {

using namespace test_support;
using engine::Tool;

/// Whether the process is still running once a killed one has had time to go:
/// a signal is delivered after kill() returns.
bool alive(const std::string& pid_text) {
    const pid_t pid = std::stoi(pid_text);
    for (int i = 0; i < 100 && testsupport::process_alive(pid); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return testsupport::process_alive(pid);
}

class TryTool : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_bin);
        m_env.set("SHELL", install_fake_login_shell(m_dir.path()).string());
        m_env.set("PATH", m_bin.string() + ":/usr/bin:/bin");
    }

    /// A stand-in for the tool's command: the shell text runs as its body.
    void tool(const std::string& name, const std::string& body) {
        write_script(m_bin / name, "#!/bin/sh\n" + body + "\n");
    }

    std::string record(const std::string& name) { return (m_dir.path() / name).string(); }

    TempDir m_dir{"harbix-try-test"};
    fs::path m_bin = m_dir.path() / "bin";
    ScopedEnv m_env;
};

TEST_F(TryTool, RunsTheOneShotInAFreshFolderWithNothingOnStandardInput) {
    tool("claude", "pwd > '" + record("cwd") + "'\n"
                   "printf '%s\\n' \"$@\" > '" + record("args") + "'\n"
                   "if read -r line; then echo got-input; else echo no-input; fi > '" + record("stdin") + "'\n"
                   "echo \"retries=$CLAUDE_CODE_MAX_RETRIES tmp=$TMPDIR\" > '" + record("env") + "'\n"
                   "echo '{\"type\":\"result\",\"is_error\":false,\"result\":\"hi\"}'");
    const auto result = app::try_tool(Tool::claude_code, std::chrono::seconds(60));
    EXPECT_EQ(app::kind_name(result.kind), "works") << result.detail;

    const std::string cwd = read_file(record("cwd"));
    EXPECT_NE(cwd.find("harbix-try-"), std::string::npos) << cwd;
    EXPECT_FALSE(fs::exists(cwd.substr(0, cwd.size() - 1))) << "the temporary folder was left: " << cwd;
    EXPECT_EQ(read_file(record("args")),
              "-p\nReply with one word: hi\n--output-format\njson\n--max-turns\n1\n--no-session-persistence\n--tools\n\n");
    EXPECT_EQ(read_file(record("stdin")), "no-input\n");
    EXPECT_EQ(read_file(record("env")), "retries=0 tmp=" + cwd);
}

TEST_F(TryTool, EndsTheWholeGroupAtTheLimit) {
    tool("codex", "sleep 300 &\necho $! > '" + record("helper") + "'\necho '{\"type\":\"thread.started\"}'\nexec sleep 300");
    const auto result = app::try_tool(Tool::codex, std::chrono::seconds(1));
    EXPECT_EQ(app::kind_name(result.kind), "timeout") << result.detail;
    EXPECT_EQ(result.text, "Codex 等了 1 秒还没回话,中转站可能太慢或没有响应,请稍后重试。");
    const std::string helper = read_file(record("helper"));
    ASSERT_FALSE(helper.empty());
    EXPECT_FALSE(alive(helper.substr(0, helper.size() - 1))) << "a process of the try outlived it";
}

TEST_F(TryTool, EndsWhatTheToolLeftRunningWhenItAnswered) {
    tool("openclaw", "sleep 300 &\necho $! > '" + record("helper") + "'\necho '{\"outputs\":[{\"text\":\"hi\"}]}'");
    const auto result = app::try_tool(Tool::openclaw, std::chrono::seconds(60));
    EXPECT_EQ(app::kind_name(result.kind), "works") << result.detail;
    const std::string helper = read_file(record("helper"));
    ASSERT_FALSE(helper.empty());
    EXPECT_FALSE(alive(helper.substr(0, helper.size() - 1)));
}

TEST_F(TryTool, EndsTheDaemonsTheToolStartedInSessionsOfTheirOwn) {
    if (!sys::find_on_path("setsid")) GTEST_SKIP() << "no setsid program here";
    // Forked twice and in a session of its own: out of the tool's group, its parent gone.
    tool("claude", "( setsid sh -c 'echo $$ > \"" + record("daemon") + ".new\"; mv \"" + record("daemon") +
                       ".new\" \"" + record("daemon") + "\"; exec sleep 300' & )\n"
                   "while [ ! -e '" + record("daemon") + "' ]; do sleep 0.02; done\n"
                   "echo '{\"type\":\"result\",\"is_error\":false,\"result\":\"hi\"}'");
    const auto result = app::try_tool(Tool::claude_code, std::chrono::seconds(60));
    EXPECT_EQ(app::kind_name(result.kind), "works") << result.detail;
    const std::string daemon = read_file(record("daemon"));
    ASSERT_FALSE(daemon.empty());
    const bool survived = alive(daemon.substr(0, daemon.size() - 1));
    if (survived) ::kill(std::stoi(daemon), SIGKILL);
    EXPECT_FALSE(survived) << "the tool's daemon outlived the try";
}

TEST_F(TryTool, CodexReconnectingForEverEndsTheTryAtOnce) {
    // The words come in two writes; were the try to wait, the answer that
    // follows would count.
    tool("codex", "printf 'Reconnecting... wait' >&2\nsleep 0.3\nprintf 'ing for network (Connection failed)\\n' >&2\n"
                  "sleep 3\necho '{\"type\":\"turn.completed\"}'");
    const auto result = app::try_tool(Tool::codex, std::chrono::seconds(60));
    EXPECT_EQ(app::kind_name(result.kind), "unreachable") << result.detail;
    EXPECT_EQ(result.text, "Codex 连不上中转站,请先做一次网络检查,或关掉 VPN / 加速器再试。");
}

TEST_F(TryTool, AStopEndsTheTryAndEverythingItStarted) {
    tool("codex", "sleep 300 &\necho $! > '" + record("helper") + "'\necho '{\"type\":\"thread.started\"}'\nexec sleep 300");
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        // Once the tool runs; the limit below is far away.
        for (int i = 0; i < 1200 && !fs::exists(record("helper")); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop = true;
    });
    const auto result = app::try_tool(Tool::codex, std::chrono::seconds(600), {}, [&] { return stop.load(); });
    stopper.join();
    EXPECT_EQ(app::kind_name(result.kind), "stopped") << result.detail;
    EXPECT_EQ(result.text, "Codex 的试用已经停止,写好的设置没有改动;想再试就点「重试」。");
    const std::string helper = read_file(record("helper"));
    ASSERT_FALSE(helper.empty());
    EXPECT_FALSE(alive(helper.substr(0, helper.size() - 1))) << "a process of the stopped try outlived it";
}

TEST_F(TryTool, AToolTheLoginShellCannotFindIsNotInstalled) {
    const auto result = app::try_tool(Tool::hermes, std::chrono::seconds(60));
    EXPECT_EQ(app::kind_name(result.kind), "not_installed") << result.detail;
    EXPECT_EQ(result.text, "这台电脑上没找到 Hermes,请先到「添加工具」里装好它。");
}

}  // namespace
