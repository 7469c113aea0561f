#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <system_error>

#include "updater/restart.hpp"

namespace app::updater {

std::filesystem::path running_program() {
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::string path(size, '\0');
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        return {};
    }
    path.resize(path.find('\0'));
    std::error_code error;
    auto real = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : real;
}

std::vector<std::string> running_arguments() {
    const int count = *_NSGetArgc();
    char** values = *_NSGetArgv();
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) {
        // LaunchServices' process serial number belongs to this launch only.
        if (std::strncmp(values[i], "-psn_", 5) != 0) args.emplace_back(values[i]);
    }
    return args;
}

sys::Command restart_command(const std::filesystem::path& program, std::vector<std::string> args) {
    // .../X.app/Contents/MacOS/program: opened through LaunchServices, the
    // new copy is registered, activated and given its permissions as the
    // application it is, not as a bare child of the old one.
    const auto contents = program.parent_path().parent_path();
    const auto bundle = contents.parent_path();
    if (program.parent_path().filename() != "MacOS" || contents.filename() != "Contents" ||
        bundle.extension() != ".app") {
        return sys::Command{program.string(), std::move(args), {}, std::nullopt};
    }
    std::vector<std::string> open_args{"-n", bundle.string()};
    if (!args.empty()) {
        open_args.emplace_back("--args");
        open_args.insert(open_args.end(), args.begin(), args.end());
    }
    return sys::Command{"/usr/bin/open", std::move(open_args), {}, std::nullopt};
}

}  // namespace app::updater
