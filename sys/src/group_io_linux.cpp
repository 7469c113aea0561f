#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sys/group_io.hpp"

namespace sys {
namespace {

/// A small file of /proc, whole; nothing when it cannot be read.
std::optional<std::string> read_small(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 1024> buffer{};
    std::string text;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0 || text.size() > 4096) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

/// The process group of a /proc/<pid>/stat line: the fifth field, counted
/// after the command name, which may itself hold blanks and parentheses.
std::optional<long> group_of(std::string_view stat) {
    const auto name_end = stat.rfind(')');
    if (name_end == std::string_view::npos) {
        return std::nullopt;
    }
    // ") S ppid pgrp": state, parent, then the group.
    std::string rest(stat.substr(name_end + 1));
    char* cursor = rest.data();
    for (int field = 0; field < 2; ++field) {
        while (*cursor == ' ') ++cursor;
        while (*cursor != ' ' && *cursor != '\0') ++cursor;
    }
    char* end = nullptr;
    const long group = std::strtol(cursor, &end, 10);
    if (end == cursor) {
        return std::nullopt;
    }
    return group;
}

/// rchar + wchar of /proc/<pid>/io.
std::uint64_t io_bytes(std::string_view io) {
    std::uint64_t total = 0;
    for (const std::string_view key : {"rchar: ", "wchar: "}) {
        const auto at = io.find(key);
        if (at != std::string_view::npos) {
            total += std::strtoull(std::string(io.substr(at + key.size(), 24)).c_str(), nullptr, 10);
        }
    }
    return total;
}

}  // namespace

std::optional<std::uint64_t> process_group_io(int group) {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    bool seen = false;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) {
            continue;
        }
        const std::string base = "/proc/" + std::string(name);
        const auto stat = read_small(base + "/stat");
        if (!stat || group_of(*stat) != group) {
            continue;
        }
        if (const auto io = read_small(base + "/io")) {
            total += io_bytes(*io);
            seen = true;
        }
    }
    ::closedir(proc);
    if (!seen) {
        return std::nullopt;
    }
    return total;
}

}  // namespace sys
