#include "home.hpp"

#include "sys/env.hpp"

namespace app {

std::optional<std::filesystem::path> home_from_environment() {
    auto home = sys::env_var("HOME");
    if (!home) {
        return std::nullopt;
    }
    return std::filesystem::path(std::move(*home));
}

}  // namespace app
