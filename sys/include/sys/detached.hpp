#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "sys/process.hpp"

namespace sys {

/// Starts a program and lets it run on its own: it inherits this process's
/// standard input, output and error, gets a session of its own, is never
/// waited for and outlives us. `env` is applied; `time_limit` is ignored.
/// Fails with the operating system's description (strerror wording) when the
/// program cannot be found or started.
[[nodiscard]] common::Expected<common::Done, std::string> start_detached(const Command& command);

/// Where the program lies on this process's PATH (an executable regular
/// file), the way execvp would find it; a name with a slash is taken as is.
[[nodiscard]] std::optional<std::string> find_on_path(std::string_view program);

}  // namespace sys
