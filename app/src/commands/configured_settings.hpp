#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/tool.hpp"

namespace app::commands {

/// What a tool's own configuration file says about its relay.
struct ConfiguredSettings {
    /// The address the tool posts to, as written there.
    std::optional<std::string> address;
    /// The key the tool sends to `address`, as written there; never answered.
    std::optional<std::string> address_key;
    /// Codex: the name of the provider entry `model_provider` selects, when
    /// the file defines it.
    std::optional<std::string> provider;
    /// Every key the file holds for a relay or provider, so that what the
    /// tool prints can be masked; never answered.
    std::vector<std::string> keys;
};

/// Reads the tool's file under `home`; nothing when there is no file or it
/// cannot be read.
[[nodiscard]] ConfiguredSettings read_configured_settings(engine::Tool tool, const std::filesystem::path& home);

}  // namespace app::commands
