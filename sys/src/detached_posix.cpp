#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "spawn_posix.hpp"
#include "sys/detached.hpp"

namespace sys {

common::Expected<common::Done, std::string> start_detached(const Command& command) {
    // Our standard streams, a session of its own.
    const auto pid = detail::spawn_child(command, detail::ChildStreams{});
    if (!pid) {
        return common::Unexpected{error_text(pid.error())};
    }
    // The program is ours until we exit: reap it when it ends, so it does not
    // linger as a zombie. Without a thread to spare, it lingers until then.
    try {
        std::thread([child = pid.value()] {
            int raw = 0;
            while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return common::Done{};
}

}  // namespace sys
