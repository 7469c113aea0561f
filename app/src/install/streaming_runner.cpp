#include "install/streaming_runner.hpp"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "install/install_event.hpp"
#include "sys/line_reader.hpp"
#include "sys/login_shell.hpp"

namespace app {
namespace {

/// Shared with the standard-error thread, which may outlive the call when a
/// process started by the command keeps the pipe open.
struct ErrorReader {
    std::mutex mutex;
    std::condition_variable finished_changed;
    bool finished = false;
    /// Once set, nothing more is sent: the caller may already be gone.
    bool muted = false;
    EventSink* events = nullptr;
};

void send_log(EventSink& events, const std::string& line) {
    events.emit(install_log_channel, log_event(line));
}

}  // namespace

common::Expected<bool, std::string> run_command_streaming(EventSink& events, const std::string& command,
                                                          const engine::EnvList& env) {
    auto shell = sys::login_shell_command(command);
    shell.env = env;
    auto spawned = sys::Child::spawn(shell);
    if (!spawned) {
        return common::Unexpected{"启动失败:" + spawned.error()};
    }
    sys::Child child = std::move(spawned).value();

    auto reader = std::make_shared<ErrorReader>();
    reader->events = &events;
    std::thread([reader, err = std::move(child.err())]() mutable {
        sys::read_lines(err.get(), [&](std::string line) {
            std::lock_guard lock(reader->mutex);
            if (!reader->muted) {
                send_log(*reader->events, line);
            }
        });
        err.reset();
        std::lock_guard lock(reader->mutex);
        reader->finished = true;
        reader->finished_changed.notify_all();
    }).detach();

    sys::read_lines(child.out().get(), [&](std::string line) { send_log(events, line); });
    child.out().reset();
    const sys::ExitStatus status = child.wait();

    // Let the step's last error lines land before its end is reported.
    {
        std::unique_lock lock(reader->mutex);
        reader->finished_changed.wait_for(lock, stderr_grace, [&] { return reader->finished; });
        reader->muted = true;
    }
    if (status.code < 0 && status.signal == 0) {
        return common::Unexpected{"执行出错:" + sys::error_text(ECHILD)};
    }
    return status.success();
}

}  // namespace app
