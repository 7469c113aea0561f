#pragma once

#include <string>
#include <vector>

#include "bridge/early_calls.hpp"
#include "common/expected.hpp"

namespace app {

/// What a window shell takes from the embedded files besides the page: the
/// bridge script it injects, and the calls the page makes at start (none
/// when the list is missing or unreadable: the page then asks itself).
struct ShellFiles {
    std::string bridge_script;
    std::vector<EarlyCalls::Call> startup_calls;
};

/// Reads them; fails with a one-line description when there is no bridge
/// script, without which the page cannot reach the core.
[[nodiscard]] common::Expected<ShellFiles, std::string> shell_files();

}  // namespace app
