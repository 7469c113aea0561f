#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sys/detached.hpp"

namespace {

namespace fs = std::filesystem;

TEST(StartDetached, RunsTheProgramWithoutWaitingForIt) {
    const fs::path dir = fs::temp_directory_path() / ("harbix-detached-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path marker = dir / "marker";
    const auto started = sys::start_detached(sys::Command{
        .program = "sh",
        .args = {"-c", "printf \"started $GREETING\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0\"", marker.string()},
        .env = {{"GREETING", "hello"}},
        .time_limit = std::nullopt,
    });
    ASSERT_TRUE(started) << started.error();
    // The program runs on its own; give it generous time under load.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "started hello");
    fs::remove_all(dir);
}

TEST(StartDetached, ReportsAMissingProgram) {
    const auto started = sys::start_detached(sys::Command{
        .program = "harbix-no-such-program", .args = {}, .env = {}, .time_limit = std::nullopt});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "No such file or directory");
    const fs::path plain = fs::temp_directory_path() / ("harbix-plain-" + std::to_string(::getpid()));
    std::ofstream(plain) << "echo hi\n";
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    const auto not_executable = sys::start_detached(sys::Command{
        .program = plain.string(), .args = {}, .env = {}, .time_limit = std::nullopt});
    fs::remove(plain);
    ASSERT_FALSE(not_executable);
    EXPECT_EQ(not_executable.error(), "Permission denied");
}

}  // namespace
