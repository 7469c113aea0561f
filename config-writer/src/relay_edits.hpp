#pragma once

// The relay edits as text in, text out, without touching any file: the
// writers wrap these with the read and safe_write, the fuzz targets call
// them directly.

#include <optional>
#include <string>

#include "config_writer/config_error.hpp"
#include "config_writer/relay_config.hpp"

namespace config_writer {

/// Codex's config.toml with the relay set; `current` absent is a new file.
[[nodiscard]] common::Expected<std::string, ConfigError> edit_codex_text(const std::optional<std::string>& current,
                                                                       const RelayConfig& config);

/// Hermes' config.yaml with the relay set; `current` absent is a new file.
[[nodiscard]] common::Expected<std::string, ConfigError> edit_hermes_text(const std::optional<std::string>& current,
                                                                        const RelayConfig& config);

}  // namespace config_writer
