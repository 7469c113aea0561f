#pragma once

#include <optional>
#include <string>

namespace sys {

/// The value of an environment variable of this process, or nothing when it
/// is unset or its value is not valid UTF-8. An empty value is a value.
[[nodiscard]] std::optional<std::string> env_var(const char* name);

}  // namespace sys
