// Claude Code's state file: only `hasCompletedOnboarding` is set, and only
// when it is not true already.

#include <gtest/gtest.h>

#include "config_writer/writers.hpp"
#include "test_support.hpp"

namespace config_writer {
namespace {

TEST(ClaudeOnboarding, SetsTheOneMemberAndKeepsEveryOther) {
    struct Case {
        const char* name;
        const char* before;  // null: no file
        const char* after;
    };
    const Case cases[] = {
        {"no file", nullptr, "{\n  \"hasCompletedOnboarding\": true\n}"},
        {"blank file", " \n", "{\n  \"hasCompletedOnboarding\": true\n}"},
        {"Claude Code's own members kept",
         R"({"numStartups": 3, "projects": {"/w": {"allowedTools": [], "hasTrustDialogAccepted": false}},)"
         R"( "userID": "abc", "tipsHistory": {"x": 1.5}})",
         "{\n  \"hasCompletedOnboarding\": true,\n  \"numStartups\": 3,\n  \"projects\": {\n    \"/w\": {\n"
         "      \"allowedTools\": [],\n      \"hasTrustDialogAccepted\": false\n    }\n  },\n"
         "  \"tipsHistory\": {\n    \"x\": 1.5\n  },\n  \"userID\": \"abc\"\n}"},
        {"false", R"({"hasCompletedOnboarding": false})", "{\n  \"hasCompletedOnboarding\": true\n}"},
        {"not a boolean", R"({"hasCompletedOnboarding": "true"})", "{\n  \"hasCompletedOnboarding\": true\n}"},
    };
    for (const auto& c : cases) {
        testing::TempDir home;
        const auto target = home.path() / ".claude.json";
        if (c.before) testing::write_file(target, c.before);
        auto prepared = prepare_claude_onboarding(target);
        ASSERT_TRUE(prepared.has_value()) << c.name << ": " << prepared.error().text();
        ASSERT_TRUE(prepared->has_value()) << c.name;
        EXPECT_EQ((*prepared)->path, target);
        if (c.before) {
            EXPECT_EQ(testing::read_file(target), c.before) << c.name << ": nothing written before write()";
        } else {
            EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
        }
        WriteResult written = (*prepared)->write();
        ASSERT_TRUE(written.has_value()) << c.name;
        EXPECT_EQ(testing::read_file(target), c.after) << c.name;
        EXPECT_EQ(testing::mode_of(target), 0600u) << c.name;
        EXPECT_EQ(written->has_value(), c.before != nullptr) << c.name << ": a backup of an existing file";
    }
}

TEST(ClaudeOnboarding, NothingToWriteWhenItIsTrueAlready) {
    testing::TempDir home;
    const auto target = home.path() / ".claude.json";
    const std::string before = "{\"zeta\": 1,\n \"hasCompletedOnboarding\": true, \"alpha\": 1e2}";
    testing::write_file(target, before);
    auto prepared = prepare_claude_onboarding(target);
    ASSERT_TRUE(prepared.has_value()) << prepared.error().text();
    EXPECT_FALSE(prepared->has_value());
    EXPECT_EQ(testing::read_file(target), before);
}

TEST(ClaudeOnboarding, ErrorsNameTheFile) {
    struct Case {
        const char* before;
        const char* error;  // the whole text, or its prefix when it ends in ": "
    };
    const Case cases[] = {
        {"[true]", "config shape error: claude .claude.json 顶层不是对象"},
        {"{\"a\": 1,}", "json parse error: claude .claude.json: "},
        {"{\"a\": \"\xff\"}", "io error: claude .claude.json: "},
        {"{\"a\": 1e400}", "json parse error: claude .claude.json: "},
    };
    for (const auto& c : cases) {
        testing::TempDir home;
        const auto target = home.path() / ".claude.json";
        testing::write_file(target, c.before);
        auto prepared = prepare_claude_onboarding(target);
        ASSERT_FALSE(prepared.has_value()) << c.before;
        const std::string expected = c.error;
        const std::string text = prepared.error().text();
        if (expected.ends_with(": ")) {
            EXPECT_TRUE(text.starts_with(expected)) << text;
            EXPECT_GT(text.size(), expected.size()) << "the reader's message follows";
        } else {
            EXPECT_EQ(text, expected);
        }
        EXPECT_EQ(testing::read_file(target), c.before);
    }
}

}  // namespace
}  // namespace config_writer
