#include "sys/env.hpp"

#include <cstdlib>

#include "sys/text.hpp"

namespace sys {

std::optional<std::string> env_var(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace sys
