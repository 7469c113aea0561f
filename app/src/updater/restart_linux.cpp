/*
 * Answers from Linux's /proc which program file and arguments this process runs with, and builds
 * the plain command that starts a program with given arguments.
 */
#include <fstream>
#include <iterator>
#include <system_error>

#include "updater/restart.hpp"

namespace app::updater {

std::filesystem::path running_program() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

sys::Command restart_command(const std::filesystem::path& program, std::vector<std::string> args) {
    return sys::Command{program.string(), std::move(args), {}, std::nullopt};
}

std::vector<std::string> running_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> args;
    std::size_t start = 0;
    // Each argument ends in a NUL byte, so "a\0b\0" gives two entries, and two NULs in a row keep
    // an empty argument.
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // An unreadable file leaves no entries, so there may be no program name to drop.
    if (!args.empty()) {
        args.erase(args.begin());
    }
    return args;
}

}  // namespace app::updater
