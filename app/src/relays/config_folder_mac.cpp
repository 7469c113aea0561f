/*
 * Builds the macOS path by joining names; it creates no folder.
 */
#include "relays/config_folder.hpp"

namespace app::relays {

std::filesystem::path config_folder(const std::filesystem::path& home) {
    return home / "Library" / "Application Support" / "harbix";
}

}  // namespace app::relays
