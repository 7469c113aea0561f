#pragma once

#include <optional>

#include "common/semver.hpp"
#include "engine/planner.hpp"
#include "probe/environment.hpp"

namespace app {

/// The version of the first installed Node.js among the deps whose version
/// can be read; nothing otherwise. Whether it runs a tool is the planner's
/// call (`engine::node_ready`).
[[nodiscard]] std::optional<common::Semver> node_version(const probe::Environment& environment);

/// One of the six proxy variables of this process (HTTP_PROXY, http_proxy,
/// HTTPS_PROXY, https_proxy, ALL_PROXY, all_proxy) is set to valid Unicode;
/// an empty value counts as set.
[[nodiscard]] bool proxy_detected();

/// Whether a plan's proxy notice depends on this process's proxy variables.
enum class ProxyVariables { consulted, ignored };

/// What the planner needs to know of this computer: Node.js (and on a Mac
/// the system's version) probed afresh, within the detection time limit.
[[nodiscard]] engine::PlanContext plan_context_for_this_computer(ProxyVariables proxy);

/// The install plan for this computer and platform: Node.js (and on a Mac the
/// system's version) is probed afresh, within the detection time limit.
[[nodiscard]] engine::InstallPlan plan_for_this_computer(engine::Tool tool, ProxyVariables proxy,
                                                         const engine::Settings& settings);

}  // namespace app
