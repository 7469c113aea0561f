#include "sys/env.hpp"

#include <cstdlib>

#include "common/utf8.hpp"

namespace sys {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !common::utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace sys
