#pragma once

// The reading rule every writer shares, open to other readers of the
// tools' configuration files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "config_writer/config_error.hpp"
#include "config_writer/limits.hpp"

namespace config_writer {

/// The whole text of the file at `path` (links followed), read without ever
/// blocking. Nothing when its metadata cannot be read (normally: it does not
/// exist). An `Io` error, the file left untouched, when it is not a regular
/// file (a FIFO, a device, a socket, a folder), when it holds more than
/// `max_bytes`, when reading fails, or when the text is not UTF-8.
[[nodiscard]] common::Expected<std::optional<std::string>, ConfigError> read_config_file(
    const std::filesystem::path& path, std::size_t max_bytes = max_config_file_bytes);

}  // namespace config_writer
