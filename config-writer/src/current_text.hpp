#pragma once

// The reading rule every writer shares.

#include <filesystem>
#include <optional>
#include <string>

#include "config_writer/config_error.hpp"

namespace config_writer {

/// The target's whole text, or nothing when its metadata cannot be read
/// (normally: it does not exist). A read failure or text that is not UTF-8
/// is an `Io` error.
[[nodiscard]] common::Expected<std::optional<std::string>, ConfigError> read_current_text(
    const std::filesystem::path& target);

}  // namespace config_writer
