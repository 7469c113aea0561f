#pragma once

// What removing a saved relay does to the tools' own files. The list and
// the key are the saved relays' business; each tool's named entry for the
// relay is its writer's, and is removed here.

#include <filesystem>

#include "engine/settings.hpp"
#include "json.hpp"
#include "relays/saved_relays.hpp"

namespace app::commands {

/// Removes `relay`'s own entries from the tools' files under `home`, once
/// the relay is off the list and its key erased. Answers one
/// {"id", "ok", "text"} per tool file it changed or could not change; an
/// empty list when no tool file holds an entry of it. A tool still pointed
/// at the relay is left unpointed (Hermes, which cannot be, is left as it
/// was and its row says so).
[[nodiscard]] Json remove_tool_entries(const std::filesystem::path& home, const relays::SavedRelay& relay,
                                       const engine::Settings& build);

}  // namespace app::commands
