#pragma once

#include <string>

#include "common/expected.hpp"
#include "sys/process.hpp"

namespace sys {

/// Starts a program and lets it run on its own: it inherits this process's
/// standard input, output and error, gets a session of its own, is reaped in
/// the background when it ends and outlives us. `env` is applied;
/// `time_limit` is ignored. Fails with the operating system's description
/// (strerror wording) when the program cannot be found or started.
[[nodiscard]] common::Expected<common::Done, std::string> start_detached(const Command& command);

}  // namespace sys
