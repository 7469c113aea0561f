// `harbix invoke` given arguments nested past any stack: the real binary
// answers the command's argument error instead of crashing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config_writer/limits.hpp"
#include "run_harbix.hpp"

namespace {

TEST(HostileInvoke, DeepArgumentsAreTheArgumentError) {
    // Near the largest single argument the system passes on (128 KB).
    const std::string deep = std::string(60'000, '[') + std::string(60'000, ']');
    const std::string where = ": parse error at line 1, column ";
    const std::size_t limit = config_writer::max_nesting_depth;
    struct Case {
        std::string command;
        std::string args;
        std::string printed;  // the start of the answer
    };
    const std::vector<Case> cases{
        {"open_url", R"({"url":)" + deep + R"(,"x":1})",
         "\"invalid args `url` for command `open_url`" + where + std::to_string(limit + 7) + ": nesting deeper than "},
        {"get_install_plan", deep,
         "\"invalid args `id` for command `get_install_plan`" + where + std::to_string(limit + 1) + ": "},
        {"nope", deep, "\"Command nope not found\""},
    };
    for (const auto& c : cases) {
        const auto run = harbix({"invoke", c.command, c.args});
        EXPECT_EQ(run.status.code, 1) << c.command << ": " << run.err;
        EXPECT_TRUE(run.out.starts_with(c.printed)) << c.command << ": " << run.out;
        EXPECT_TRUE(nlohmann::json::parse(run.out, nullptr, false).is_string()) << "one JSON string";
    }
}

}  // namespace
