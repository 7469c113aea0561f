#include <gtest/gtest.h>
#include <stdlib.h>

#include "launch/launch.hpp"
#include "test_support.hpp"

namespace {

using namespace test_support;
using Args = std::vector<std::string>;

/// Recording "open" and "osascript" first on PATH.
class MacLaunch : public testing::Test {
protected:
    void SetUp() override {
        bin = dir.path() / "bin";
        records = dir.path() / "records";
        fs::create_directories(records);
        install_recorder(bin, "open", records);
        install_recorder(bin, "osascript", records);
        env.set("PATH", bin.string());
    }

    ScopedEnv env;
    TempDir dir;
    fs::path bin;
    fs::path records;
};

TEST_F(MacLaunch, OpenClientOpensTheApplication) {
    ASSERT_TRUE(app::open_client("codex"));
    EXPECT_EQ(recorded_args(records, "open"), (Args{"-a", "Codex"}));
}

TEST_F(MacLaunch, OpenCliHasTerminalRunTheTool) {
    ASSERT_TRUE(app::open_cli("claude-code", "http://127.0.0.1:7890"));
    EXPECT_EQ(recorded_args(records, "osascript"),
              (Args{"-e",
                    "tell application \"Terminal\" to do script \"export HTTPS_PROXY=http://127.0.0.1:7890; "
                    "export HTTP_PROXY=http://127.0.0.1:7890; export ALL_PROXY=http://127.0.0.1:7890; claude\"\n"
                    "tell application \"Terminal\" to activate"}));
}

TEST_F(MacLaunch, OpenUrlHandsTheLinkToOpen) {
    ASSERT_TRUE(app::open_url("lark://chat", {"feishu", "lark"}));
    EXPECT_EQ(recorded_args(records, "open"), Args{"lark://chat"});
}

TEST_F(MacLaunch, MissingProgramIsAStartFailure) {
    fs::remove(bin / "osascript");
    EXPECT_EQ(app::open_cli("codex", std::nullopt).error(), "No such file or directory");
}

}  // namespace
