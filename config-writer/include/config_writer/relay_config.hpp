#pragma once

#include <optional>
#include <string>

namespace config_writer {

/// One relay choice to write into a tool's configuration. Writers only read it.
struct RelayConfig {
    /// The relay's root address ("https://r.example", no trailing "/" and no
    /// "/v1"): each writer adds the path its tool asks under, if any.
    std::string base_url;
    /// The user's key for the relay.
    std::string api_key;
    /// The model id to select; absent when none was chosen.
    std::optional<std::string> model;

    /// Sets `model` to `value` when it holds at least one character that is
    /// not Unicode white space (kept exactly, blanks included); otherwise
    /// absent. The previous model is discarded either way.
    [[nodiscard]] RelayConfig with_model(std::optional<std::string> value) const&;
    [[nodiscard]] RelayConfig with_model(std::optional<std::string> value) &&;
};

}  // namespace config_writer
