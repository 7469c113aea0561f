#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/tool.hpp"
#include "trying/try_verdict.hpp"

namespace app {

/// Sends the tool's first message through whatever relay its own file names:
/// its one-shot mode, started by the user's login shell (so it is found as
/// the launchers find it), in a fresh temporary folder that is removed
/// afterwards, with empty standard input. At `limit` the whole process group
/// is ended, and so is anything of the group left once the tool has ended.
/// Never fails: a tool that cannot be started is a result of its own.
/// `keys` (those the tool's own file holds) are masked in the detail.
/// `stop_asked` is looked at a few times a second: once it answers true the
/// group is ended as at the limit and the result is `TryKind::stopped`.
/// `provider` is the provider entry the tool's file selects (see `one_shot`).
[[nodiscard]] TryResult try_tool(engine::Tool tool, std::chrono::seconds limit, const std::vector<std::string>& keys = {},
                                 const std::function<bool()>& stop_asked = {}, const std::string& provider = "");

}  // namespace app
