#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "sys/detached.hpp"

extern char** environ;

namespace sys {
namespace {

bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

/// Finds the program on this process's PATH, the way execvp does.
std::optional<std::string> search_path(std::string_view program) {
    const char* path_var = std::getenv("PATH");
    const std::string search = path_var != nullptr ? path_var : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= search.size()) {
        const auto end = std::min(search.find(':', start), search.size());
        std::string candidate = end > start ? search.substr(start, end - start) : std::string(".");
        candidate.append("/").append(program);
        if (is_executable_file(candidate)) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

common::Expected<std::string, int> find_program(const std::string& program) {
    if (program.empty()) {
        return common::Unexpected{ENOENT};
    }
    if (program.find('/') != std::string::npos) {
        return program;
    }
    if (auto found = search_path(program)) {
        return *found;
    }
    return common::Unexpected{ENOENT};
}

std::vector<std::string> environment_with(const Command& command) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : command.env) {
        std::erase_if(entries, [&](const std::string& e) {
            return e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=';
        });
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view program) {
    if (program.empty()) {
        return std::nullopt;
    }
    if (program.find('/') != std::string_view::npos) {
        return std::string(program);
    }
    return search_path(program);
}

common::Expected<common::Done, std::string> start_detached(const Command& command) {
    auto path = find_program(command.program);
    if (!path) {
        return common::Unexpected{error_text(path.error())};
    }
    std::vector<std::string> argv_strings{command.program};
    argv_strings.insert(argv_strings.end(), command.args.begin(), command.args.end());
    auto argv = c_strings(argv_strings);
    auto env_strings = environment_with(command);
    auto envp = c_strings(env_strings);

    int report[2];
    if (::pipe(report) != 0) {
        return common::Unexpected{error_text(errno)};
    }
    ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(report[1], F_SETFD, FD_CLOEXEC);
    Fd report_read(report[0]);
    Fd report_write(report[1]);

    // Fork twice so the program is adopted by init and never left a zombie;
    // the grandchild reports a failed exec through the close-on-exec pipe.
    const pid_t middle = ::fork();
    if (middle < 0) {
        return common::Unexpected{error_text(errno)};
    }
    if (middle == 0) {
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execve(path->c_str(), argv.data(), envp.data());
            const int failure = errno;
            [[maybe_unused]] auto written = ::write(report_write.get(), &failure, sizeof failure);
            ::_exit(127);
        }
        if (grandchild < 0) {
            const int failure = errno;
            [[maybe_unused]] auto written = ::write(report_write.get(), &failure, sizeof failure);
        }
        ::_exit(0);
    }
    report_write.reset();
    int raw = 0;
    while (::waitpid(middle, &raw, 0) < 0 && errno == EINTR) {
    }
    int failure = 0;
    ssize_t got = 0;
    do {
        got = ::read(report_read.get(), &failure, sizeof failure);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure)) {
        return common::Unexpected{error_text(failure)};
    }
    return common::Done{};
}

}  // namespace sys
