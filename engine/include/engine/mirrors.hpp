#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/semver.hpp"
#include "engine/settings.hpp"

namespace engine {

/// Ordered environment variables: (name, value).
using EnvList = std::vector<std::pair<std::string, std::string>>;

/// The Node.js version the prerequisite steps install.
inline constexpr std::string_view portable_node_version = "22.20.0";
/// The lowest major version the tools run on.
inline constexpr unsigned node_min_major = 22;
/// The lowest Node.js version accepted as usable.
inline constexpr common::Semver node_min_version{22, 19, 0};

/// npm's registry pointed at the mirror.
[[nodiscard]] EnvList npm_env(const Settings& settings);
/// Node.js archive downloads pointed at the mirror.
[[nodiscard]] EnvList node_mirror_env(const Settings& settings);
/// pip and uv package indexes pointed at the mirror.
[[nodiscard]] EnvList pip_env(const Settings& settings);
/// uv's Python interpreter downloads through the GitHub proxy.
[[nodiscard]] EnvList uv_python_mirror_env(const Settings& settings);

/// The PowerShell command that installs a private Node.js on Windows.
[[nodiscard]] std::string portable_node_install_command(const Settings& settings);

}  // namespace engine
