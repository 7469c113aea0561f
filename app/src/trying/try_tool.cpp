#include "trying/try_tool.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sys/login_shell.hpp"
#include "trying/one_shot.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// Only the end of each stream is judged; the rest is dropped as it comes.
constexpr std::size_t kept_bytes = 64 * 1024;
/// After the tool ends, how long what it started may still write.
constexpr std::chrono::milliseconds output_grace{500};
/// What is left of the group gets this long after SIGTERM.
constexpr std::chrono::milliseconds end_grace{2000};
constexpr int tick_ms = 200;

/// A folder of its own under the system's temporary folder, removed on destruction.
class ScratchFolder {
public:
    ScratchFolder() {
        std::error_code error;
        std::string pattern = (fs::temp_directory_path(error) / "harbix-try-XXXXXX").string();
        if (error) pattern = "/tmp/harbix-try-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) m_path = buffer.data();
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        if (!m_path.empty()) {
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }
    [[nodiscard]] const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

void keep_tail(std::string& sink, const char* data, std::size_t size) {
    sink.append(data, size);
    if (sink.size() > 2 * kept_bytes) sink.erase(0, sink.size() - kept_bytes);
}

/// Whether the child has ended, without reaping it: while it is unreaped its
/// group id cannot pass to another process, so ending the group stays safe.
bool ended(int pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

/// Whether the newest output holds one of `words`; only what may still hold
/// the start of a phrase cut by the last read is looked at again.
bool says_any(const std::string& sink, std::size_t fresh, const std::vector<std::string>& words) {
    for (const auto& word : words) {
        const std::size_t from = sink.size() - std::min(sink.size(), fresh + word.size());
        if (sink.find(word, from) != std::string::npos) return true;
    }
    return false;
}

TryRun run_child(sys::Child& child, std::chrono::seconds limit, const std::vector<std::string>& retries_for_ever,
                 const std::function<bool()>& stop_asked) {
    TryRun run;
    const auto stopping = [&] { return run.stopped = run.stopped || (stop_asked && stop_asked()); };
    const auto deadline = Clock::now() + limit;
    std::optional<Clock::time_point> gone_at;
    std::array<sys::Fd*, 2> fds{&child.out(), &child.err()};
    std::array<std::string*, 2> sinks{&run.out, &run.err};
    bool timed_out = false;
    bool hopeless = false;
    while (!hopeless && (fds[0]->valid() || fds[1]->valid())) {
        if (stopping()) break;
        const auto now = Clock::now();
        if (now >= deadline) {
            timed_out = true;
            break;
        }
        if (!gone_at && ended(child.pid())) gone_at = now;
        if (gone_at && now - *gone_at >= output_grace) break;  // something it started holds the pipe
        const bool waited = child.read_output(std::chrono::milliseconds(tick_ms), [&](int stream, std::string_view bytes) {
            keep_tail(*sinks[stream], bytes.data(), bytes.size());
            hopeless = hopeless || says_any(*sinks[stream], bytes.size(), retries_for_ever);
        });
        if (!waited) break;
    }
    if (!timed_out && !gone_at && !hopeless && !run.stopped) {
        // Both pipes closed: wait for the end, within the limit.
        while (!ended(child.pid()) && Clock::now() < deadline && !stopping()) ::usleep(20'000);
        timed_out = !ended(child.pid()) && !run.stopped;
    }
    run.status = child.end_group(end_grace);
    run.status.timed_out = timed_out;
    return run;
}

}  // namespace

TryResult try_tool(engine::Tool tool, std::chrono::seconds limit, const std::vector<std::string>& keys,
                   const std::function<bool()>& stop_asked, const std::string& provider) {
    ScratchFolder folder;
    if (folder.path().empty()) {
        TryRun failed;
        failed.err = "harbix: cannot make a temporary folder: " + sys::error_text(errno);
        return judge_try(tool, failed, limit, keys);
    }
    const OneShot shot = one_shot(tool, provider);
    auto command = sys::login_shell_command(one_shot_line(shot, folder.path()));
    command.env.insert(command.env.end(), shot.env.begin(), shot.env.end());
    // What the tool keeps in its temporary folder goes with ours.
    command.env.emplace_back("TMPDIR", folder.path());
    // Daemons the tool starts in sessions of their own end with the try too.
    command.contained = true;
    auto spawned = sys::Child::spawn(command);
    if (!spawned) {
        TryRun failed;
        failed.err = "harbix: cannot start the login shell " + command.program + ": " + spawned.error();
        return judge_try(tool, failed, limit, keys);
    }
    return judge_try(tool, run_child(spawned.value(), limit, shot.retries_for_ever, stop_asked), limit, keys);
}

}  // namespace app
