#pragma once

// The processes running on this machine, for tests that check nothing they
// started is left behind (Linux: read from /proc).

#include <string>
#include <vector>

namespace testsupport {

/// "pid: command line" of every process but this one whose command line
/// mentions `part`.
[[nodiscard]] std::vector<std::string> processes_mentioning(const std::string& part);

}  // namespace testsupport
