#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/semver.hpp"
#include "engine/settings.hpp"
#include "engine/tool.hpp"

namespace engine {

/// Ordered environment variables: (name, value).
using EnvList = std::vector<std::pair<std::string, std::string>>;

/// The Node.js version the prerequisite steps install: a Node.js 24 LTS
/// release, inside every npm tool's range (engine/node_requirements.hpp).
/// Its archives' digests are settings (`Settings::node_archive_sha256`).
inline constexpr std::string_view portable_node_version = "24.22.3";
/// The lowest Node.js version accepted as usable for any tool: older lines
/// are past their end of life, whatever a package accepts.
inline constexpr common::Semver node_min_version{22, 19, 0};

/// npm's registry pointed at the mirror.
[[nodiscard]] EnvList npm_env(const Settings& settings);
/// Node.js archive downloads pointed at the mirror.
[[nodiscard]] EnvList node_mirror_env(const Settings& settings);
/// pip and uv package indexes pointed at the mirror.
[[nodiscard]] EnvList pip_env(const Settings& settings);
/// uv's Python interpreter downloads through the GitHub proxy.
[[nodiscard]] EnvList uv_python_mirror_env(const Settings& settings);

/// The PowerShell command that installs a private Node.js on Windows unless
/// the Node.js found runs `tool`.
[[nodiscard]] std::string portable_node_install_command(const Settings& settings, Tool tool);

}  // namespace engine
