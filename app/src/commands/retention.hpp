#pragma once

#include <filesystem>

#include "engine/settings.hpp"

namespace app::commands {

/// After a write of `path` that left a backup: removes its backups beyond
/// the build's retention (the newest `backup_keep_newest`, and any younger
/// than `backup_keep_days`, are kept). Never fails.
void prune_after_write(const engine::Settings& settings, const std::filesystem::path& path);

}  // namespace app::commands
