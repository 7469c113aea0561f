#include "trying/running_try.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace app {
namespace {

std::mutex& tries_mutex() {
    static std::mutex mutex;
    return mutex;
}

/// Guarded by `tries_mutex`: a try leaves it before it goes.
std::vector<RunningTry*>& running_tries() {
    static std::vector<RunningTry*> tries;
    return tries;
}

}  // namespace

RunningTry::RunningTry(engine::Tool tool) : m_tool(tool) {
    const std::lock_guard lock(tries_mutex());
    running_tries().push_back(this);
}

RunningTry::~RunningTry() {
    const std::lock_guard lock(tries_mutex());
    auto& tries = running_tries();
    tries.erase(std::remove(tries.begin(), tries.end(), this), tries.end());
}

std::size_t stop_running_tries(std::optional<engine::Tool> tool) {
    const std::lock_guard lock(tries_mutex());
    std::size_t asked = 0;
    for (RunningTry* running : running_tries()) {
        if (!tool || running->tool() == *tool) {
            running->ask_stop();
            ++asked;
        }
    }
    return asked;
}

}  // namespace app
