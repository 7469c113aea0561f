// `harbix invoke` as scripts use it: the real binary, its output and exit status.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_harbix.hpp"

namespace {

TEST(Invoke, PrintsTheAnswerAsJsonAndExitsZero) {
    const auto run = harbix({"invoke", "get_install_plan", R"({"id":"codex"})"});
    EXPECT_EQ(run.status.code, 0) << run.err;
    const auto plan = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(plan["tool"], "codex");
    EXPECT_EQ(plan["steps"].back()["title"], "安装 Codex");
    EXPECT_EQ(run.out, plan.dump() + "\n") << "compact JSON on one line";
}

TEST(Invoke, PrintsErrorTextsAsJsonStringsAndExitsOne) {
    struct Case {
        std::vector<std::string> args;
        std::string printed;
    };
    const std::vector<Case> cases{
        {{"invoke", "get_install_plan", R"({"id":"Codex"})"}, "\"未知工具:Codex\"\n"},
        {{"invoke", "nope"}, "\"Command nope not found\"\n"},
        {{"invoke", "get_install_plan", "{}"},
         "\"invalid args `id` for command `get_install_plan`: command get_install_plan missing required key id\"\n"},
        {{"invoke", "get_install_plan"},
         "\"invalid args `id` for command `get_install_plan`: command get_install_plan missing required key id\"\n"},
    };
    for (const auto& c : cases) {
        const auto run = harbix(c.args);
        EXPECT_EQ(run.status.code, 1) << c.args[1];
        EXPECT_EQ(run.out, c.printed);
    }
}

TEST(Invoke, RejectsArgumentsThatAreNotJson) {
    const auto run = harbix({"invoke", "get_install_plan", "{id:"});
    EXPECT_EQ(run.status.code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("not JSON"), std::string::npos);
}

TEST(Invoke, VersionAndUsage) {
    EXPECT_EQ(harbix({"--version"}).out, "0.1.16\n");
    const auto usage = harbix({"invoke"});
    EXPECT_EQ(usage.status.code, 2);
    EXPECT_NE(usage.err.find("usage: harbix invoke COMMAND [JSON-ARGS]"), std::string::npos);
}

}  // namespace
