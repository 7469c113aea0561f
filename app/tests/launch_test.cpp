#include <gtest/gtest.h>

#include "launch/launch.hpp"

namespace {

const std::array<std::string, 2> schemes{"feishu", "lark"};

TEST(UsableProxy, AcceptsOnlyLocalHttpOrSocksPorts) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"http://127.0.0.1:7890", true},
        {"socks5://127.0.0.1:7891", true},
        {"http://127.0.0.1:7890 x", false},
        {"http://127.0.0.2:7890", false},
        {"http://127.0.0.1:7890;x", false},
        {"https://127.0.0.1:7890", false},
        {"http://127.0.0.1:", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [proxy, usable] : cases) {
        EXPECT_EQ(app::usable_proxy(proxy), usable ? proxy : std::nullopt) << proxy.value_or("<none>");
    }
}

TEST(CliCommandLine, ExportsTheProxyThreeTimes) {
    EXPECT_EQ(app::cli_command_line(engine::Tool::claude_code, std::nullopt),
              "echo '第一次在一个文件夹里打开 Claude Code,它会问是否信任这个文件夹:按 ↓ 选「Yes, I trust this folder」,"
              "再按回车。'; claude");
    EXPECT_EQ(app::cli_command_line(engine::Tool::codex, "http://127.0.0.1:7890"),
              "export HTTPS_PROXY=http://127.0.0.1:7890; export HTTP_PROXY=http://127.0.0.1:7890; "
              "export ALL_PROXY=http://127.0.0.1:7890; codex");
}

TEST(TerminalScript, EscapesForAnAppleScriptString) {
    EXPECT_EQ(app::terminal_script("claude"),
              "tell application \"Terminal\" to do script \"claude\"\ntell application \"Terminal\" to activate");
    EXPECT_EQ(app::terminal_script(R"(say "hi" \ there)"),
              "tell application \"Terminal\" to do script \"say \\\"hi\\\" \\\\ there\"\n"
              "tell application \"Terminal\" to activate");
}

TEST(UrlAllowed, WebAndChatSchemesOnly) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://example.invalid/a", true}, {"http://", true},           {"feishu://chat", true},
        {"lark://open", true},               {"HTTPS://example.invalid", false}, {"ftp://host", false},
        {"mailto:a@b.invalid", false},       {"file:///etc/passwd", false}, {"codex", false},
        {"feishu:/x", false},                {" https://x", false},       {"", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(app::url_allowed(url, schemes), allowed) << url;
    }
}

TEST(Launch, RefusalsStartNothing) {
    EXPECT_EQ(app::open_client("claude").error(), "未知工具:claude");
    EXPECT_EQ(app::open_client("hermes").error(), "该工具暂无客户端");
    EXPECT_EQ(app::open_client("openclaw").error(), "该工具暂无客户端");
    EXPECT_EQ(app::open_cli("Codex", std::nullopt).error(), "未知工具:Codex");
    EXPECT_EQ(app::open_url("codex", schemes).error(), "不支持的链接");
}

}  // namespace
