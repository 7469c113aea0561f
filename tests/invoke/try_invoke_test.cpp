// try_tool through the real binary: whatever shape a key has, the detail a
// user may paste into a group chat never shows the key the tool's file holds;
// and cancel_try from another harbix stops a try that waits on a relay.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "run_harbix.hpp"
#include "testsupport/local_server.hpp"
#include "testsupport/processes.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;

struct KeyCase {
    const char* name;
    const char* tool;
    const char* command;
    const char* file;
    const char* key;
    /// How the key may also appear: percent-encoded, base64.
    std::vector<std::string> forms;
};

const KeyCase key_cases[] = {
    {"ShortMixed", "claude-code", "claude", ".claude/settings.json", "a1b2c3d4e5f6g7h8i9", {"YTFiMmMzZDRlNWY2ZzdoOGk5"}},
    {"LettersOnly", "codex", "codex", ".codex/config.toml", "QWERTYUIOPasdfghjklzxcvbnmQWERTYUI",
     {"UVdFUlRZVUlPUGFzZGZnaGprbHp4Y3Zibm1RV0VSVFlVSQ==", "UVdFUlRZVUlPUGFzZGZnaGprbHp4Y3Zibm1RV0VSVFlVSQ"}},
    {"Dotted", "openclaw", "openclaw", ".openclaw/openclaw.json", "Relay.Key.2024.abcd.EFGH",
     {"UmVsYXkuS2V5LjIwMjQuYWJjZC5FRkdI"}},
    {"Base64Alphabet", "hermes", "hermes", ".hermes/config.yaml", "xYz+/AbC12+/dEf34==",
     {"xYz%2B%2FAbC12%2B%2FdEf34%3D%3D", "eFl6Ky9BYkMxMisvZEVmMzQ9PQ==", "eFl6Ky9BYkMxMisvZEVmMzQ9PQ"}},
    {"Prefixed", "codex", "codex", ".codex/config.toml", "sk-harbix-0123456789", {"c2staGFyYml4LTAxMjM0NTY3ODk="}},
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class TryInvoke {
protected:
    void SetUp() {
        fs::create_directories(m_bin);
        // Whatever flags it is given, the last argument is the command text.
        testsupport::write_script(m_shell, "#!/bin/sh\nfor a; do last=$a; done\nexec /bin/sh -c \"$last\"\n");
    }

    sys::CapturedOutput run(std::vector<std::string> args) {
        return harbix(std::move(args), {{"HOME", m_home.string()},
                                        {"SHELL", m_shell.string()},
                                        {"PATH", m_bin.string() + ":/usr/bin:/bin"}});
    }

    testsupport::TempDir m_dir{"harbix-try-invoke"};
    fs::path m_home = m_dir.path() / "home";
    fs::path m_bin = m_dir.path() / "bin";
    fs::path m_shell = m_dir.path() / "login-shell";
};

class TryDetail : public TryInvoke, public ::testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override { TryInvoke::SetUp(); }
};

class TryStop : public TryInvoke, public ::testing::Test {
protected:
    void SetUp() override { TryInvoke::SetUp(); }
};

/// Waits, generously, until the file is there.
bool appears(const fs::path& path) {
    for (int i = 0; i < 1200 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return fs::exists(path);
}

TEST_F(TryStop, CancelTryFromAnotherHarbixEndsATryWaitingOnAFrozenRelay) {
    testsupport::SilentListener relay;
    fs::create_directories(m_home);
    const auto applied = run({"invoke", "apply_relay",
                              nlohmann::json{{"id", "codex"}, {"baseUrl", relay.url()}, {"apiKey", "sk-stop-test"}, {"model", "m"}}.dump()});
    ASSERT_EQ(applied.status.code, 0) << applied.out << applied.err;
    const std::string written = testsupport::read_file(m_home / ".codex/config.toml");

    // The tool's request hangs on the relay, in a process of its own.
    const fs::path request = m_dir.path() / "request.pid";
    testsupport::write_script(m_bin / "codex", "#!/bin/sh\ncurl -sS '" + relay.url("/v1/responses") + "' &\n" +
                                                   "echo $! > '" + request.string() + ".new'\n" +
                                                   "mv '" + request.string() + ".new' '" + request.string() + "'\nwait\n");
    sys::CapturedOutput tried;
    std::thread trying([&] { tried = run({"invoke", "try_tool", R"({"id":"codex"})"}); });
    const bool started = appears(request);
    const auto cancelled = run({"invoke", "cancel_try", R"({"id":"codex"})"});
    trying.join();
    ASSERT_TRUE(started) << tried.out << tried.err;
    EXPECT_EQ(cancelled.status.code, 0) << cancelled.out << cancelled.err;
    EXPECT_EQ(cancelled.out, "null\n");

    ASSERT_EQ(tried.status.code, 0) << tried.out << tried.err;
    const auto answer = nlohmann::json::parse(tried.out);
    EXPECT_EQ(answer.at("kind"), "stopped") << tried.out;
    EXPECT_EQ(answer.at("ok"), false);
    EXPECT_EQ(answer.at("text"), "Codex 的试用已经停止,写好的设置没有改动;想再试就点「重试」。");
    const pid_t curl = std::stoi(testsupport::read_file(request));
    for (int i = 0; i < 100 && testsupport::process_alive(curl); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(testsupport::process_alive(curl)) << "the request of the stopped try outlived it";
    EXPECT_EQ(testsupport::read_file(m_home / ".codex/config.toml"), written);
}

TEST_F(TryStop, CancelTryWithNothingRunningIsNoFailureAndAnUnknownToolIsRefused) {
    fs::create_directories(m_home);
    for (const char* args : {"{}", R"({"id":"hermes"})"}) {
        const auto cancelled = run({"invoke", "cancel_try", args});
        EXPECT_EQ(cancelled.status.code, 0) << args << cancelled.out << cancelled.err;
        EXPECT_EQ(cancelled.out, "null\n") << args;
    }
    const auto refused = run({"invoke", "cancel_try", R"({"id":"nope"})"});
    EXPECT_EQ(refused.status.code, 1);
    EXPECT_EQ(refused.out, "\"未知工具:nope\"\n");
}

// A stop asked for before a try began is not that try's stop.
TEST_F(TryStop, AnEarlierCancelDoesNotStopTheNextTry) {
    fs::create_directories(m_home);
    ASSERT_EQ(run({"invoke", "cancel_try", R"({"id":"openclaw"})"}).status.code, 0);
    testsupport::write_script(m_bin / "openclaw", "#!/bin/sh\nsleep 1\necho '{\"outputs\":[{\"text\":\"hi\"}]}'\n");
    const auto tried = run({"invoke", "try_tool", R"({"id":"openclaw"})"});
    ASSERT_EQ(tried.status.code, 0) << tried.out << tried.err;
    EXPECT_EQ(nlohmann::json::parse(tried.out).at("kind"), "works") << tried.out;
}

TEST_P(TryDetail, NeverShowsTheKeyTheToolsFileHolds) {
    const KeyCase& c = GetParam();
    fs::create_directories(m_home);
    const auto applied = run({"invoke", "apply_relay",
                              nlohmann::json{{"id", c.tool}, {"baseUrl", "http://127.0.0.1:9"}, {"apiKey", c.key}, {"model", "m"}}.dump()});
    ASSERT_EQ(applied.status.code, 0) << applied.out << applied.err;

    // A tool that prints its own settings and the key in other encodings, then fails.
    std::string body = "#!/bin/sh\ncat \"$HOME/" + std::string(c.file) + "\"\n";
    for (const auto& form : c.forms) body += "echo 'Authorization: " + form + "'\n";
    body += "echo 'something broke' >&2\nexit 3\n";
    testsupport::write_script(m_bin / c.command, body);

    const auto tried = run({"invoke", "try_tool", nlohmann::json{{"id", c.tool}}.dump()});
    ASSERT_EQ(tried.status.code, 0) << tried.out << tried.err;
    const auto answer = nlohmann::json::parse(tried.out);
    const std::string detail = answer.at("detail").get<std::string>();
    EXPECT_NE(detail.find("something broke"), std::string::npos) << detail;
    EXPECT_EQ(detail.find(c.key), std::string::npos) << detail;
    for (const auto& form : c.forms) EXPECT_EQ(detail.find(form), std::string::npos) << form << " in " << detail;
    EXPECT_EQ(tried.err.find(c.key), std::string::npos) << tried.err;
}

INSTANTIATE_TEST_SUITE_P(KeyShapes, TryDetail, ::testing::ValuesIn(key_cases),
                         [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

}  // namespace
