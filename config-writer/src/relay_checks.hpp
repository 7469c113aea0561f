#pragma once

#include <optional>
#include <string_view>

#include "config_writer/config_error.hpp"
#include "config_writer/relay_config.hpp"

namespace config_writer {

/// A NUL character in the address, key or model: the tools read these
/// settings as C strings, which would silently cut them short there. Such a
/// relay is refused (`Io`) before anything is read or written.
[[nodiscard]] inline std::optional<ConfigError> relay_with_nul(const RelayConfig& config) {
    auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
    const char* field = holds_nul(config.base_url)               ? "relay address"
                        : holds_nul(config.api_key)              ? "relay key"
                        : config.model && holds_nul(*config.model) ? "model"
                                                                 : nullptr;
    if (!field) return std::nullopt;
    return ConfigError::io(std::string("the ") + field + " holds a NUL character; nothing is written");
}

}  // namespace config_writer
