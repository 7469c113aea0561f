#include "commands/tool_entry_removal.hpp"

namespace app::commands {

Json remove_tool_entries(const std::filesystem::path&, const relays::SavedRelay&) {
    // No writer makes per-relay entries yet: the tools' files only hold what
    // `apply_relay` writes, which belongs to no saved relay.
    return Json::array();
}

}  // namespace app::commands
