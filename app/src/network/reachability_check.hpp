#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "json.hpp"
#include "engine/network_targets.hpp"
#include "engine/settings.hpp"
#include "probe/reachability.hpp"

namespace app {

/// The probe limit of the network check.
inline constexpr std::chrono::seconds reachability_timeout{4};

/// The download sources of the tools named by `ids`, in order, each address
/// once under the label of its first appearance. Ids that name no tool are
/// skipped; when no source remains, the default targets.
[[nodiscard]] std::vector<engine::Target> collect_targets(const std::vector<std::string>& ids,
                                                          const engine::Settings& settings);

/// One target's row, and for a target with fallback mirrors the probe of
/// each of its mirrors in order.
struct CheckedSource {
    /// The first mirror that answered (the one an install takes), else the
    /// first mirror; under the target's label.
    probe::Reachability row;
    /// Empty for a target without fallbacks.
    std::vector<probe::Reachability> mirrors;
};

/// Probes every target and each of its fallbacks at the same time, one
/// thread each, and returns the rows in target order. A target whose first
/// probe ends abnormally leaves its row out. Throws when a thread cannot be
/// started.
[[nodiscard]] std::vector<CheckedSource> check_targets(const std::vector<engine::Target>& targets,
                                                       std::chrono::milliseconds timeout);

/// {"label", "url", "reachable", "latency_ms"}, latency null when unreachable.
[[nodiscard]] Json to_json(const probe::Reachability& row);
/// The row; with mirrors, "mirrors": [{"url", "reachable", "latency_ms"}, ...] after it.
[[nodiscard]] Json to_json(const CheckedSource& source);

}  // namespace app
