#pragma once

// The install scripts (engine/scripts/), embedded at build time and filled in
// with the settings.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "engine/settings.hpp"

namespace engine {

/// A script template as the program runs it: its comment lines (first
/// character other than blank a "#") and blank lines dropped, since an
/// interactive zsh runs a comment as a command; each "@NAME@" replaced by its
/// value; no line break at the end. Values go in as they are. A placeholder
/// without a value is a bug and throws std::logic_error.
[[nodiscard]] std::string fill_script(std::string_view script,
                                      std::initializer_list<std::pair<std::string_view, std::string>> values);

/// Which Unix the private Node.js is for.
enum class UnixFlavor { macos, linux };

/// The shell script that installs a private Node.js into ~/.qelvo-node,
/// checks the archive against the mirror's SHASUMS256.txt and adds its bin
/// folder to the shell profiles. For a login shell.
[[nodiscard]] std::string node_install_script(const Settings& settings, UnixFlavor flavor);

/// The PowerShell script that installs a private Node.js on Windows, from the
/// bundled archive ("__RESOURCE_DIR__" stands for the resource folder) or the mirror.
[[nodiscard]] std::string node_install_script_windows(const Settings& settings);

/// The shell script that runs the Hermes installer on macOS or Linux.
[[nodiscard]] std::string hermes_install_script(const Settings& settings);

/// The PowerShell script that runs the Hermes installer on Windows.
[[nodiscard]] std::string hermes_install_script_windows(const Settings& settings);

}  // namespace engine
