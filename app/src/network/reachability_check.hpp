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

/// Probes every target at the same time, one thread each, and returns the rows
/// in target order. A probe that ends abnormally leaves its row out. Throws
/// when a thread cannot be started.
[[nodiscard]] std::vector<probe::Reachability> check_targets(const std::vector<engine::Target>& targets,
                                                            std::chrono::milliseconds timeout);

/// {"label", "url", "reachable", "latency_ms"}, latency null when unreachable.
[[nodiscard]] Json to_json(const probe::Reachability& row);

}  // namespace app
