#include <gtest/gtest.h>

#include <filesystem>

#include "sys/detached.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;

TEST(StartDetached, RunsTheProgramWithoutWaitingForIt) {
    const testsupport::TempDir dir("harbix-detached");
    const fs::path marker = dir.path() / "marker";
    const auto started = sys::start_detached(sys::Command{
        .program = "sh",
        .args = {"-c", "printf \"started $GREETING\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", marker.string()},
        .env = {{"GREETING", "hello"}},
        .time_limit = std::nullopt,
    });
    ASSERT_TRUE(started) << started.error();
    // The program runs on its own.
    ASSERT_TRUE(testsupport::wait_for_file(marker));
    EXPECT_EQ(testsupport::read_file(marker), "started hello");
}

TEST(StartDetached, ReportsAMissingProgram) {
    const auto started = sys::start_detached(sys::Command{
        .program = "harbix-no-such-program", .args = {}, .env = {}, .time_limit = std::nullopt});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "No such file or directory");
    const testsupport::TempDir dir("harbix-plain");
    const fs::path plain = dir.path() / "plain";
    testsupport::write_file(plain, "echo hi\n");
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const auto not_executable = sys::start_detached(sys::Command{
        .program = plain.string(), .args = {}, .env = {}, .time_limit = std::nullopt});
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied");
}

}  // namespace
