#pragma once

#include <string>
#include <vector>

#include "engine/settings.hpp"
#include "engine/tool.hpp"

namespace engine {

/// A download source: the label shown to the user and the address to probe.
struct Target {
    std::string label;
    std::string url;
    /// The mirrors tried after `url` when it is a mirror of a kind with
    /// more than one (`mirror_list`), in order.
    std::vector<std::string> fallbacks{};

    friend bool operator==(const Target&, const Target&) = default;
};

/// Which list OpenClaw's sources come from: the npm list that the network
/// check uses, or the one led by OpenClaw's own site.
enum class OpenClawSources { npm, site };

/// The download sources a tool's installation needs, in order.
[[nodiscard]] std::vector<Target> network_targets(Tool tool, const Settings& settings,
                                                  OpenClawSources openclaw = OpenClawSources::npm);

/// The sources probed when the requested tools name none.
[[nodiscard]] std::vector<Target> default_targets(const Settings& settings);

}  // namespace engine
