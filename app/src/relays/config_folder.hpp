#pragma once

#include <filesystem>

namespace app::relays {

/// Harbix's folder in the user's configuration folder: on Linux
/// "$XDG_CONFIG_HOME/harbix" when that variable is an absolute path, else
/// "<home>/.config/harbix"; on macOS "<home>/Library/Application Support/harbix".
[[nodiscard]] std::filesystem::path config_folder(const std::filesystem::path& home);

}  // namespace app::relays
