#pragma once

#include <string>

#include "engine/settings.hpp"

namespace engine {

/// Which Unix the private Node.js is for.
enum class UnixFlavor { macos, linux };

/// The shell script that installs a private Node.js into ~/.qelvo-node,
/// checks the archive against the mirror's SHASUMS256.txt and adds its bin
/// folder to the shell profiles. One command line for a login shell.
[[nodiscard]] std::string node_install_script(const Settings& settings, UnixFlavor flavor);

}  // namespace engine
