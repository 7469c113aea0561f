#pragma once

// The safe write's core for the library's other modules: the bytes of the
// target, whatever they are, handed to an edit under the folder's lock.

#include <filesystem>

#include "config_writer/safe_write.hpp"

namespace config_writer {

/// `safe_update` without the reading rule: `edit` gets the target's bytes
/// as they are (UTF-8 or not); only a regular file is read or replaced.
[[nodiscard]] WriteResult replace_file(const std::filesystem::path& target, const Edit& edit);

}  // namespace config_writer
