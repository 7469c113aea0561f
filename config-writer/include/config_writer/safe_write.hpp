#pragma once

#include <filesystem>
#include <string_view>

#include "config_writer/config_error.hpp"

namespace config_writer {

/// Puts `content` at `target` without ever leaving it half-written:
/// creates missing folders, copies an existing target to
/// "<name>.bak.<unix seconds>" (with its permission bits; a counter suffix
/// ".1", ".2", ... when that name is taken, so no backup is overwritten),
/// writes ".<name>.tmp" beside it, syncs it, sets 0600 and renames it over
/// the target. The temporary file is always a new one (O_EXCL, O_NOFOLLOW):
/// whatever held its name before is removed, never written through (a
/// folder of that name is left and ".<name>.tmp.1", ... used instead).
/// Returns the backup path, or nothing when the target did not exist. Every
/// failure is `ConfigError::Kind::Io`, never an exception; a backup already
/// made stays. A target that exists and is not a regular file, and content
/// above `max_config_file_bytes`, are refused before anything is written.
[[nodiscard]] WriteResult safe_write(const std::filesystem::path& target, std::string_view content);

}  // namespace config_writer
