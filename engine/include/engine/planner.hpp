#pragma once

#include <optional>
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
    /// The version of the Node.js found; nothing when none was found or its
    /// version could not be read.
    std::optional<common::Semver> node_version;
    /// A proxy environment variable is set.
    bool proxy_detected = false;
};

/// The Node.js found runs the tool (`node_fits`), so its plan needs no
/// prerequisite step; always true for Hermes.
[[nodiscard]] bool node_ready(Tool tool, const PlanContext& context);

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
    /// The tool command this step puts in place ("claude"), or empty: the
    /// runner fails the step unless that command then reports its version.
    /// Not part of the JSON form.
    std::string provides_command;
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

/// The macOS step that installs a private Node.js into ~/.qelvo-node, unless
/// the Node.js found then runs `tool`.
[[nodiscard]] InstallStep node_prereq_step_mac(const Settings& settings, Tool tool);
/// The Linux counterpart: the "-linux-" archive, no quarantine attribute.
[[nodiscard]] InstallStep node_prereq_step_linux(const Settings& settings, Tool tool);
/// The Windows step that installs a private Node.js into %LOCALAPPDATA%.
[[nodiscard]] InstallStep node_prereq_step(const Settings& settings, Tool tool);

/// The npm command that installs the tool's package globally. npm 12 runs no
/// install script it has not been told to allow, and Claude Code's places
/// its native program, so the package's own scripts are allowed by name
/// ("--allow-scripts"); npm 11 knows the option too, npm 10 ignores it.
[[nodiscard]] std::string npm_install_command(Tool tool);

/// "macos", "windows" or "linux".
[[nodiscard]] std::string_view platform_name(Platform platform);
/// The platform this program was built for.
[[nodiscard]] Platform current_platform();

void to_json(nlohmann::ordered_json& j, const InstallStep& step);
void to_json(nlohmann::ordered_json& j, const InstallPlan& plan);

}  // namespace engine
