#pragma once

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/mirrors.hpp"
#include "engine/settings.hpp"
#include "engine/tool.hpp"

namespace engine {

/// The platform a plan is made for. Linux plans equal the macOS ones but for
/// the Node.js archive (and no quarantine attribute to clear).
enum class Platform { macos, windows, linux };

/// What the planner needs to know about the computer.
struct PlanContext {
    /// Node.js of at least `node_min_version` is installed.
    bool node_ready = false;
    /// A proxy environment variable is set.
    bool proxy_detected = false;
};

/// One command of an installation.
struct InstallStep {
    std::string title;
    std::string explain;
    /// A login-shell command line (PowerShell on Windows).
    std::string command;
    /// Set on top of the inherited environment.
    EnvList env;
    /// A failure does not stop the installation.
    bool optional = false;
};

struct InstallPlan {
    Tool tool;
    Platform platform;
    std::vector<InstallStep> steps;
    /// Shown under "安装前请注意" before the user starts.
    std::vector<std::string> notices;
};

/// How to install the tool on the platform. Pure; never fails; at least one step.
[[nodiscard]] InstallPlan install_plan(Tool tool, Platform platform, const PlanContext& context,
                                       const Settings& settings);

/// The macOS step that installs a private Node.js into ~/.qelvo-node.
[[nodiscard]] InstallStep node_prereq_step_mac(const Settings& settings);
/// The Linux counterpart: the "-linux-" archive, no quarantine attribute.
[[nodiscard]] InstallStep node_prereq_step_linux(const Settings& settings);
/// The Windows step that installs a private Node.js into %LOCALAPPDATA%.
[[nodiscard]] InstallStep node_prereq_step(const Settings& settings);

/// "macos", "windows" or "linux".
[[nodiscard]] std::string_view platform_name(Platform platform);
/// The platform this program was built for.
[[nodiscard]] Platform current_platform();

void to_json(nlohmann::ordered_json& j, const InstallStep& step);
void to_json(nlohmann::ordered_json& j, const InstallPlan& plan);

}  // namespace engine
