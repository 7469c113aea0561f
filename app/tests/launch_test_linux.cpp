#include <gtest/gtest.h>
#include <stdlib.h>

#include "launch/launch.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;
using Args = std::vector<std::string>;

/// Only a folder of recording fakes is on PATH.
class LinuxLaunch : public testing::Test {
protected:
    void SetUp() override {
        bin = dir.path() / "bin";
        records = dir.path() / "records";
        fs::create_directories(bin);
        fs::create_directories(records);
        env.set("PATH", bin.string());
        env.set("SHELL", "/bin/bash");
    }

    ScopedEnv env;
    TempDir dir;
    fs::path bin;
    fs::path records;
};

TEST_F(LinuxLaunch, OpenUrlHandsTheLinkToXdgOpen) {
    install_recorder(bin, "xdg-open", records);
    ASSERT_TRUE(app::open_url("http://", {"feishu", "lark"}));
    EXPECT_EQ(recorded_args(records, "xdg-open"), Args{"http://"});
}

TEST_F(LinuxLaunch, OpenUrlWithoutXdgOpenIsAStartFailure) {
    EXPECT_EQ(app::open_url("https://example.invalid", {"feishu", "lark"}).error(), "No such file or directory");
}

TEST_F(LinuxLaunch, OpenCliRunsTheToolInTheLoginShellAndKeepsTheWindow) {
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "xterm"}) {
        install_recorder(bin, name, records);
    }
    ASSERT_TRUE(app::open_cli("codex", "socks5://127.0.0.1:7891"));
    EXPECT_EQ(recorded_args(records, "x-terminal-emulator"),
              (Args{"-e", "/bin/bash", "-lic",
                    "export HTTPS_PROXY=socks5://127.0.0.1:7891; export HTTP_PROXY=socks5://127.0.0.1:7891; "
                    "export ALL_PROXY=socks5://127.0.0.1:7891; codex; exec '/bin/bash' -li"}));
}

TEST_F(LinuxLaunch, OpenCliFallsBackThroughTheTerminals) {
    install_recorder(bin, "gnome-terminal", records);
    install_recorder(bin, "xterm", records);
    ASSERT_TRUE(app::open_cli("codex", "http://127.0.0.1:7890;x"));
    EXPECT_EQ(recorded_args(records, "gnome-terminal"),
              (Args{"--", "/bin/bash", "-lic", "codex; exec '/bin/bash' -li"}));

    fs::remove(bin / "gnome-terminal");
    ASSERT_TRUE(app::open_cli("hermes", std::nullopt));
    EXPECT_EQ(recorded_args(records, "xterm"), (Args{"-e", "/bin/bash", "-lic", "hermes; exec '/bin/bash' -li"}));
}

TEST_F(LinuxLaunch, NoTerminalOrClientToStart) {
    EXPECT_EQ(app::open_cli("codex", std::nullopt).error(), "No such file or directory");
    install_recorder(bin, "open", records);
    EXPECT_EQ(app::open_client("claude-code").error(), "该工具暂无客户端");
    EXPECT_EQ(app::open_client("codex").error(), "该工具暂无客户端");
}

}  // namespace
