#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config_writer/config_error.hpp"

namespace config_writer {

/// Works out a file's new content from its current text (nothing when the
/// file does not exist), or says why it cannot.
using Edit = std::function<common::Expected<std::string, ConfigError>(const std::optional<std::string>& current)>;

/// Puts `content` at `target` without ever leaving it half-written, one
/// writer at a time: the folder is created when missing and locked (see
/// `safe_update`); content equal to the file's bytes is not written at all
/// (no backup, nothing returned, as for a new file). Otherwise the new
/// content goes to a temporary file of its own (".<name>.tmp.<random>",
/// created O_EXCL, never through a link), is synced and made 0600; the old
/// file is copied, complete, to "<name>.bak.<unix seconds>" (0600, a
/// counter suffix ".1", ".2", ... when that name is taken, so no backup is
/// overwritten); then the temporary file is renamed over the target.
/// Returns the backup path, or nothing when no file was replaced. Every
/// failure is an error naming the file, never an exception; a failed write
/// leaves no temporary file behind, and the target as it was. Refused
/// before anything is written: a target that is not a regular file, one
/// its owner may not write (a plain sentence, `Refused`), content above
/// `max_config_file_bytes`.
[[nodiscard]] WriteResult safe_write(const std::filesystem::path& target, std::string_view content);

/// `safe_write` with the content worked out by `edit` from the file's text,
/// read by the shared reading rule (`read_config_file`) while the folder's
/// lock is held, so a concurrent writer's change is never lost between the
/// read and the replace. Another writer's temporary files are left alone;
/// ours left by a writer that died, older than a few minutes, are removed.
/// An error of the reading or of `edit` writes nothing (and creates no
/// folder).
[[nodiscard]] WriteResult safe_update(const std::filesystem::path& target, const Edit& edit);

}  // namespace config_writer
