#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "sys/process.hpp"

extern char** environ;

namespace sys {
namespace {

using Clock = std::chrono::steady_clock;

/// How long output of grandchildren that outlive the child is still read.
constexpr auto orphan_output_grace = std::chrono::milliseconds(200);

struct Pipe {
    Fd read;
    Fd write;
};

common::Expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return common::Unexpected{errno};
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

/// The file actions and attributes of one spawn, released at the end.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool ready = false;

    SpawnSetup() = default;
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        if (ready) {
            ::posix_spawn_file_actions_destroy(&actions);
            ::posix_spawnattr_destroy(&attributes);
        }
    }

    /// 0, or the error number of the step that failed.
    int prepare(int out, int err) {
        if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) return error;
        if (const int error = ::posix_spawnattr_init(&attributes); error != 0) {
            ::posix_spawn_file_actions_destroy(&actions);
            return error;
        }
        ready = true;
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        int error = ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes, &defaults);
        if (error == 0) error = ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
        return error;
    }
};

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

/// Finds the program on this process's PATH, the way execvp does.
common::Expected<std::string, int> resolve_program(const std::string& program) {
    if (program.empty()) {
        return common::Unexpected{ENOENT};
    }
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path_var = std::getenv("PATH");
    const std::string search = path_var != nullptr ? path_var : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        const auto end = std::min(search.find(':', start), search.size());
        std::string dir = search.substr(start, end - start);
        if (dir.empty()) {
            dir.push_back('.');
        }
        // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on a + "/" + b.
        std::string candidate = std::move(dir);
        candidate.append("/").append(program);
        if (is_executable_file(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return common::Unexpected{ENOENT};
}

std::vector<std::string> child_environment(const Command& command) {
    std::map<std::string, std::size_t> index;
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        const auto eq = text.find('=');
        const std::string name = text.substr(0, eq);
        if (index.emplace(name, entries.size()).second) {
            entries.push_back(std::move(text));
        }
    }
    for (const auto& [name, value] : command.env) {
        std::string text = name + "=" + value;
        if (auto found = index.find(name); found != index.end()) {
            entries[found->second] = std::move(text);
        } else {
            index.emplace(name, entries.size());
            entries.push_back(std::move(text));
        }
    }
    return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

ExitStatus status_from_wait(int raw) {
    ExitStatus status;
    if (WIFEXITED(raw)) {
        status.code = WEXITSTATUS(raw);
    } else if (WIFSIGNALED(raw)) {
        status.signal = WTERMSIG(raw);
    }
    return status;
}

}  // namespace

void Fd::reset(int fd) {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = fd;
}

std::string error_text(int error_number) {
    return std::strerror(error_number);
}

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_out(std::move(other.m_out)),
      m_err(std::move(other.m_err)),
      m_reaped(std::exchange(other.m_reaped, true)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        this->~Child();
        new (this) Child(std::move(other));
    }
    return *this;
}

Child::~Child() {
    if (m_pid > 0 && !m_reaped) {
        kill_group();
        int raw = 0;
        while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

common::Expected<Child, std::string> Child::spawn(const Command& command) {
    auto program = resolve_program(command.program);
    if (!program) {
        return common::Unexpected{error_text(program.error())};
    }
    auto out = make_pipe();
    auto err = make_pipe();
    if (!out || !err) {
        return common::Unexpected{error_text(!out ? out.error() : err.error())};
    }

    std::vector<std::string> argv_strings{command.program};
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    auto argv = c_strings(argv_strings);
    auto env_strings = child_environment(command);
    auto envp = c_strings(env_strings);

    // posix_spawn rather than fork: copying the page tables of a window
    // process costs milliseconds per child. The child gets a session (and
    // process group) of its own, empty standard input, our pipes for output
    // and the default SIGPIPE action; a failed exec comes back as the result.
    SpawnSetup setup;
    if (const int error = setup.prepare(out->write.get(), err->write.get()); error != 0) {
        return common::Unexpected{error_text(error)};
    }
    pid_t pid = -1;
    if (const int error = ::posix_spawn(&pid, program.value().c_str(), &setup.actions, &setup.attributes, argv.data(),
                                        envp.data());
        error != 0) {
        return common::Unexpected{error_text(error)};
    }
    out->write.reset();
    err->write.reset();
    return Child(pid, std::move(out->read), std::move(err->read));
}

ExitStatus Child::wait() {
    int raw = 0;
    while (::waitpid(m_pid, &raw, 0) < 0) {
        if (errno != EINTR) {
            m_reaped = true;
            return {};
        }
    }
    m_reaped = true;
    return status_from_wait(raw);
}

std::optional<ExitStatus> Child::try_wait() {
    if (m_reaped) {
        return std::nullopt;
    }
    int raw = 0;
    if (::waitpid(m_pid, &raw, WNOHANG) != m_pid) {
        return std::nullopt;
    }
    m_reaped = true;
    return status_from_wait(raw);
}

void Child::kill_group() {
    if (m_pid > 0 && !m_reaped) {
        ::kill(-m_pid, SIGKILL);
    }
}

common::Expected<CapturedOutput, std::string> run_captured(const Command& command) {
    auto spawned = Child::spawn(command);
    if (!spawned) {
        return common::Unexpected{std::move(spawned).error()};
    }
    Child child = std::move(spawned).value();
    CapturedOutput result;

    const auto started = Clock::now();
    std::optional<Clock::time_point> deadline;
    if (command.time_limit) {
        deadline = started + *command.time_limit;
    }
    std::optional<Clock::time_point> child_gone_at;
    std::optional<ExitStatus> early_status;
    bool timed_out = false;

    std::array<Fd*, 2> fds{&child.out(), &child.err()};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    std::array<char, 8192> buffer{};

    while (fds[0]->valid() || fds[1]->valid()) {
        const auto now = Clock::now();
        if (deadline && now >= *deadline && !timed_out) {
            timed_out = true;
            child.kill_group();
            child_gone_at = now;
        }
        if (child_gone_at && now - *child_gone_at >= orphan_output_grace) {
            break;  // something that escaped the group keeps the pipe open
        }
        if (!early_status && !timed_out) {
            early_status = child.try_wait();
            if (early_status) {
                child_gone_at = now;
            }
        }

        std::array<pollfd, 2> polls{};
        nfds_t count = 0;
        std::array<int, 2> which{};
        for (int i = 0; i < 2; ++i) {
            if (fds[i]->valid()) {
                polls[count] = pollfd{fds[i]->get(), POLLIN, 0};
                which[count++] = i;
            }
        }
        const int ready = ::poll(polls.data(), count, 50);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (nfds_t k = 0; ready > 0 && k < count; ++k) {
            if ((polls[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const int i = which[k];
            const ssize_t n = ::read(fds[i]->get(), buffer.data(), buffer.size());
            if (n > 0) {
                sinks[i]->append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i]->reset();
            }
        }
    }

    result.status = early_status ? *early_status : child.wait();
    result.status.timed_out = timed_out;
    return result;
}

}  // namespace sys
