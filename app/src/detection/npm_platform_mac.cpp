#include <sys/sysctl.h>

#include "detection/npm_platform.hpp"

namespace app {

std::string npm_platform_key() {
#if defined(__aarch64__) || defined(__arm64__)
    return "darwin-arm64";
#else
    // An x64 build under Rosetta runs on Apple Silicon: the arm64 program is
    // the one to have there (the x64 one needs AVX, which Rosetta lacks).
    int translated = 0;
    std::size_t size = sizeof(translated);
    if (::sysctlbyname("sysctl.proc_translated", &translated, &size, nullptr, 0) == 0 && translated == 1) {
        return "darwin-arm64";
    }
    return "darwin-x64";
#endif
}

}  // namespace app
