#include <gtest/gtest.h>
#include <stdlib.h>

#include "detection/detection.hpp"
#include "test_support.hpp"
#include "testsupport/login_shells.hpp"

namespace {

using namespace test_support;
using std::chrono::milliseconds;

TEST(VersionScan, ReadsVersionAndUpdateFromOutput) {
    struct Case {
        std::string output;
        std::optional<std::string> version;
        bool update;
    };
    const std::vector<Case> cases = {
        {"2.0.14 (Claude Code)\n", "2.0.14", false},
        {"codex-cli 0.46.0", "0.46.0", false},
        {"OpenClaw 2025.10.9.\n", "2025.10.9", false},
        {"Hermes v1.2", "1.2", false},
        {"build 42, release 1.4.2", "1.4.2", false},
        {"  \t1.0.0\r\nmore", "1.0.0", false},
        {"no numbers here", std::nullopt, false},
        {"tool\nversion 3.1.4", std::nullopt, false},
        {"1.5.0\nUpdate Available: 1.6.0", "1.5.0", true},
        {"v2.1\n3 COMMITS BEHIND", "2.1", true},
        {"update  available", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::version_from_output(c.output), c.version) << c.output;
        EXPECT_EQ(app::update_announced(c.output), c.update) << c.output;
    }
}

/// A temporary HOME whose start-up files put a folder of fake tools first on
/// PATH, the way a user's profile adds a tool's folder.
class FakeTools : public testing::Test {
protected:
    void SetUp() override {
        bin = home.path() / "fake-bin";
        const std::string profile = "export PATH=\"" + bin.string() + ":$PATH\"\n";
        for (const char* name : {".bash_profile", ".zprofile", ".profile"}) {
            write_file(home.path() / name, profile);
        }
        env.set("HOME", home.path().string());
        env.set("SHELL", "/bin/bash");
    }

    void add_tool(const std::string& name, const std::string& body) {
        write_script(bin / name, "#!/bin/sh\n" + body + "\n");
    }

    ScopedEnv env;
    TempDir home;
    fs::path bin;
};

TEST_F(FakeTools, DetectAllAnswersInCatalogueOrder) {
    add_tool("claude", "[ \"$1\" = --version ] || exit 2; echo '2.0.14 (Claude Code)'; echo 'Update available: 2.0.20'");
    add_tool("codex", "printf '\\n   \\n'");
    add_tool("openclaw", "echo 'OpenClaw 2025.10.9.'; exit 1");
    add_tool("hermes", "echo 'Hermes Agent'; echo 'v1.2'; echo oops >&2");
    fs::create_directories(home.path() / "Applications" / "Codex.app");

    const app::Json answer = app::detect_all(home.path());
    EXPECT_EQ(answer.dump(),
              R"([{"id":"claude-code","installed":true,"version":"2.0.14","update_available":true,"client_installed":false,"update_version":null},)"
              R"({"id":"codex","installed":false,"version":null,"update_available":false,"client_installed":true,"update_version":null},)"
              R"({"id":"openclaw","installed":false,"version":null,"update_available":false,"client_installed":false,"update_version":null},)"
              R"({"id":"hermes","installed":true,"version":null,"update_available":false,"client_installed":false,"update_version":null}])");
}

TEST_F(FakeTools, UnsetShellFallsBackToTheAccountsLoginShell) {
    add_tool("codex", "echo 'codex-cli 0.46.0'");
    env.set("SHELL", std::nullopt);
    const auto status = app::detect_tool(engine::Tool::codex, home.path());
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, "0.46.0");
}

TEST_F(FakeTools, MissingShellMeansNotInstalled) {
    add_tool("codex", "echo 'codex-cli 0.46.0'");
    env.set("SHELL", (home.path() / "no-such-shell").string());
    const auto status = app::detect_tool(engine::Tool::codex, home.path());
    EXPECT_FALSE(status.installed);
    EXPECT_EQ(status.version, std::nullopt);
}

TEST_F(FakeTools, HangingStartupFileIsEndedByTheLimit) {
    add_tool("codex", "echo 'codex-cli 0.46.0'");
    // The start-up file hangs, and so does a child it leaves behind.
    write_file(home.path() / ".bash_profile", "sleep 600 & sleep 600\n");
    const auto started = std::chrono::steady_clock::now();
    const auto status = app::detect_tool(engine::Tool::codex, home.path(), milliseconds(1500));
    EXPECT_FALSE(status.installed);
    // Far below the hang itself: the limit, not the sleep, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(120));
}

class DetectInEachLoginShell : public testing::TestWithParam<testsupport::LoginShell> {};

TEST_P(DetectInEachLoginShell, FindsAToolOnTheProfilesPath) {
    const auto& shell = GetParam();
    ASSERT_FALSE(shell.program.empty()) << shell.name << " is not installed";
    TempDir dir;
    const auto home = dir.path() / "home";
    const auto tools = dir.path() / "tools";
    write_script(tools / "codex", "#!/bin/sh\necho 'codex-cli 0.46.0'\n");
    testsupport::put_first_on_path(shell, home, tools);
    ScopedEnv env;
    env.set("HOME", home.string());
    env.set("SHELL", shell.program.string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("ZDOTDIR", std::nullopt);
    const auto status = app::detect_tool(engine::Tool::codex, home, milliseconds(60'000));
    EXPECT_TRUE(status.installed);
    EXPECT_EQ(status.version, "0.46.0");
    EXPECT_FALSE(app::detect_tool(engine::Tool::hermes, home, milliseconds(60'000)).installed);
}

INSTANTIATE_TEST_SUITE_P(Shells, DetectInEachLoginShell, testing::ValuesIn(testsupport::login_shells()),
                         testsupport::LoginShellName{});

}  // namespace
