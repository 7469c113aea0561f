#include "detection/npm_platform.hpp"

namespace app {

std::string npm_platform_key() {
#if defined(__aarch64__)
    std::string key = "linux-arm64";
#else
    std::string key = "linux-x64";
#endif
#if !defined(__GLIBC__)
    // Built against another C library: the musl builds are the ones that run.
    key += "-musl";
#endif
    return key;
}

}  // namespace app
