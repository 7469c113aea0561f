#include "updater/restart.hpp"

#include <cstdio>
#include <cstdlib>

#include "sys/detached.hpp"

namespace app::updater {

common::Expected<common::Done, std::string> restart_into(const std::filesystem::path& program) {
    auto args = running_arguments();
    if (!args.empty() && args.front() == "invoke") {
        return common::Done{};
    }
    // start_detached answers once the program has been executed, so the
    // new copy is running before this one goes.
    auto started = sys::start_detached(restart_command(program, std::move(args)));
    if (!started) {
        return common::Unexpected{std::move(started).error()};
    }
    std::fflush(nullptr);
    // Not exit(): the window's threads are still running and must not see
    // static objects destroyed under them. The core keeps no data to save.
    std::_Exit(0);
}

}  // namespace app::updater
