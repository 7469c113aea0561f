#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sys/detached.hpp"

namespace {

namespace fs = std::filesystem;

/// The process ids of this process's children, running or ended and not
/// reaped, with their state letter ("Z" once ended).
std::vector<std::pair<std::string, std::string>> children() {
    const std::string parent = std::to_string(::getpid());
    std::vector<std::pair<std::string, std::string>> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(stat.substr(close + 1));
        std::string state;
        std::string ppid;
        if (fields >> state >> ppid && ppid == parent) {
            found.emplace_back(name, state);
        }
    }
    return found;
}

/// The children that have ended and are not reaped.
std::vector<std::string> zombie_children() {
    std::vector<std::string> zombies;
    for (const auto& [pid, state] : children()) {
        if (state == "Z") zombies.push_back(pid);
    }
    return zombies;
}

TEST(StartDetached, AProgramThatEndsLeavesNoZombie) {
    const auto started = sys::start_detached(
        sys::Command{.program = "sh", .args = {"-c", "exit 3"}, .env = {}, .time_limit = std::nullopt});
    ASSERT_TRUE(started) << started.error();
    // Generous for loaded machines: the program ends at once, the reaping
    // follows. Waiting for zombies alone would stop before the program ended.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!children().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(zombie_children(), std::vector<std::string>{});
}

}  // namespace
