#include <crt_externs.h>
#include <mach-o/dyld.h>
#include <stdlib.h>

#include <cstdint>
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
        args.emplace_back(values[i]);
    }
    return args;
}

}  // namespace app::updater
