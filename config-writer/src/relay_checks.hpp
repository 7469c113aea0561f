#pragma once

#include <optional>
#include <string_view>

#include "config_writer/config_error.hpp"
#include "config_writer/relay_config.hpp"
#include "config_writer/relay_entries.hpp"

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

namespace config_writer {

/// Removing from a file that is not there: nothing is written.
[[nodiscard]] inline ConfigError nothing_to_remove() { return ConfigError::io("no such file; nothing to remove"); }

/// A relay whose id cannot name an entry, or whose settings hold a NUL.
[[nodiscard]] inline std::optional<ConfigError> refused_entry(const RelayEntry& relay) {
    if (!valid_relay_id(relay.id)) {
        return ConfigError::io("the relay id \"" + relay.id + "\" is not 1 to 63 of a-z, 0-9 and '-'; nothing is written");
    }
    if (relay.name.find('\0') != std::string::npos) return ConfigError::io("the relay name holds a NUL character; nothing is written");
    return relay_with_nul(relay.config);
}

}  // namespace config_writer
