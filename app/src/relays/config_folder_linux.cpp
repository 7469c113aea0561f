#include "relays/config_folder.hpp"

#include "sys/env.hpp"

namespace app::relays {

std::filesystem::path config_folder(const std::filesystem::path& home) {
    // A relative value is to be ignored, as the base directory rules say.
    if (const auto configured = sys::env_var("XDG_CONFIG_HOME");
        configured && std::filesystem::path(*configured).is_absolute()) {
        return std::filesystem::path(*configured) / "harbix";
    }
    return home / ".config" / "harbix";
}

}  // namespace app::relays
