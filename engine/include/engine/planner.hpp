#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/mirror_lists.hpp"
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
    /// The Mac's system version (`sw_vers -productVersion`); nothing on other
    /// systems or when it could not be read, which counts as a current macOS.
    std::optional<common::Semver> macos_version{};
    /// The processor is a 64-bit ARM one (the Node.js archive to fetch).
    bool arm64 = false;
};

/// A file a step downloads from a mirror of `kind`: `path` below the
/// mirror's address. It is asked of each mirror of the kind, in order,
/// before the step runs, and the step runs on the first that serves it.
struct MirrorFile {
    MirrorKind kind;
    std::string path;

    friend bool operator==(const MirrorFile&, const MirrorFile&) = default;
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
    /// What the step downloads from mirrors; not part of the JSON form.
    std::vector<MirrorFile> mirror_files{};
};

struct InstallPlan {
    Tool tool;
    Platform platform;
    std::vector<InstallStep> steps;
    /// Shown under "安装前请注意" before the user starts.
    std::vector<std::string> notices;
};

/// How to install the tool on the platform. Pure; never fails; at least one
/// step. On a Mac too old for every Node.js that runs the tool, the one step
/// installs nothing and fails with the sentence of the plan's last notice,
/// which names the macOS version the tool needs.
[[nodiscard]] InstallPlan install_plan(Tool tool, Platform platform, const PlanContext& context,
                                       const Settings& settings);

/// The private Node.js version for a Mac of this system version:
/// `portable_node_version`, or below `portable_node_min_macos` the Node.js 22
/// LTS `legacy_mac_node_version`. An unknown version counts as current.
[[nodiscard]] std::string_view mac_node_version(const std::optional<common::Semver>& macos_version);

/// The macOS step that installs a private Node.js into ~/.qelvo-node, unless
/// the Node.js found then runs `tool`: the version `mac_node_version` picks
/// for `macos_version`.
[[nodiscard]] InstallStep node_prereq_step_mac(const Settings& settings, Tool tool,
                                               const std::optional<common::Semver>& macos_version = std::nullopt,
                                               bool arm64 = false);
/// The Linux counterpart: the "-linux-" archive, no quarantine attribute.
[[nodiscard]] InstallStep node_prereq_step_linux(const Settings& settings, Tool tool, bool arm64 = false);
/// The Windows step that installs a private Node.js into %LOCALAPPDATA%.
[[nodiscard]] InstallStep node_prereq_step(const Settings& settings, Tool tool);

/// The npm command that installs the tool's package globally. npm 12 runs no
/// install script it has not been told to allow, and Claude Code's places
/// its native program, so the package's own scripts are allowed by name
/// ("--allow-scripts"); npm 11 knows the option too, npm 10 ignores it.
[[nodiscard]] std::string npm_install_command(Tool tool);
/// The same for one release of the tool: `version` must be a plain release
/// ("1.2.3"); npm then takes exactly that one, whatever `latest` is by then.
[[nodiscard]] std::string npm_install_command(Tool tool, std::string_view version);

/// "macos", "windows" or "linux".
[[nodiscard]] std::string_view platform_name(Platform platform);
/// The platform this program was built for.
[[nodiscard]] Platform current_platform();

void to_json(nlohmann::ordered_json& j, const InstallStep& step);
void to_json(nlohmann::ordered_json& j, const InstallPlan& plan);

}  // namespace engine
