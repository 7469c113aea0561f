#pragma once

// Reading a file that may be anything: only a regular file is read, and
// never more than a bound.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "config_writer/config_error.hpp"

namespace config_writer {

/// Appends the bytes of the regular file at `path` (links followed) to
/// `out`. Anything else (FIFO, device, socket, folder) is refused before it
/// is opened, and again after, from the opened descriptor, without blocking.
/// A file of more than `max_bytes` is refused naming its size. With
/// `follow_links` false a link is refused too, as what it is.
[[nodiscard]] std::optional<ConfigError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes,
                                                           std::string& out, bool follow_links = true);

/// "a FIFO", "a folder", ... for the file type bits of a mode.
[[nodiscard]] const char* file_type_name(unsigned mode);

}  // namespace config_writer
