#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include "sys/login_shell.hpp"

namespace {

TEST(LoginShellCommand, UsesShellWithLoginInteractiveFlag) {
    ::setenv("SHELL", "/usr/bin/fancy-shell", 1);
    const auto command = sys::login_shell_command("claude --version");
    EXPECT_EQ(command.program, "/usr/bin/fancy-shell");
    EXPECT_EQ(command.args, (std::vector<std::string>{"-lic", "claude --version"}));
    EXPECT_TRUE(command.env.empty());
    EXPECT_FALSE(command.time_limit.has_value());
}

TEST(LoginShellCommand, FallsBackWhenShellUnsetOrNotUnicode) {
#ifdef __APPLE__
    const std::string expected = "/bin/zsh";
#else
    const passwd* entry = ::getpwuid(::getuid());
    const std::string expected = entry != nullptr && entry->pw_shell[0] != '\0' ? entry->pw_shell : "/bin/sh";
#endif
    ::unsetenv("SHELL");
    EXPECT_EQ(sys::login_shell_command("x").program, expected);
    ::setenv("SHELL", "/bin/\xff", 1);
    EXPECT_EQ(sys::login_shell_command("x").program, expected);
}

TEST(ShellQuote, SurvivesTheShell) {
    EXPECT_EQ(sys::shell_quote("plain"), "'plain'");
    EXPECT_EQ(sys::shell_quote("it's $HOME"), "'it'\\''s $HOME'");
    const std::string tricky = "a'b\"c $(x) `y` \\ ;";
    auto result = sys::run_captured(sys::Command{
        .program = "/bin/sh", .args = {"-c", "printf %s " + sys::shell_quote(tricky)}, .env = {},
        .time_limit = std::nullopt});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->out, tricky);
}

}  // namespace
