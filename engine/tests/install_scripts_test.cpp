#include "install_scripts.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "engine/planner.hpp"
#include "test_settings.hpp"

namespace {

TEST(FillScript, DropsCommentsAndBlankLinesAndFillsInEverySetting) {
    const std::string script = "# shellcheck shell=sh\n\nset -e\n    # why\nurl=\"@URL@/x\"  \necho '# kept' @A@@A@\n";
    EXPECT_EQ(engine::fill_script(script, {{"URL", "https://m.example.test"}, {"A", "1"}}),
              "set -e\nurl=\"https://m.example.test/x\"\necho '# kept' 11");
    EXPECT_EQ(engine::fill_script("a@b.c @('@x', 'y')", {}), "a@b.c @('@x', 'y')") << "not placeholders";
    EXPECT_THROW((void)engine::fill_script("echo @MISSING@", {{"URL", "u"}}), std::logic_error);
}

TEST(InstallScripts, EveryPlannedScriptIsFilledIn) {
    const std::regex leftover("@[A-Z0-9_]+@");
    for (const auto platform : {engine::Platform::macos, engine::Platform::linux, engine::Platform::windows}) {
        for (const auto tool : engine::all_tools) {
            for (const auto& step : engine::install_plan(tool, platform, {}, test_settings()).steps) {
                SCOPED_TRACE(step.title);
                EXPECT_FALSE(std::regex_search(step.command, leftover)) << step.command;
                EXPECT_EQ(step.command.find("\n#"), std::string::npos) << "comment lines are dropped";
                EXPECT_FALSE(step.command.ends_with("\n"));
            }
        }
    }
}

}  // namespace
