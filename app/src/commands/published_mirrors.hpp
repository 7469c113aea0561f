#pragma once

// The mirror lists the last release manifest published, kept in Harbix's
// own state (".qelvo/mirrors.json") so they hold across restarts.

#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/settings.hpp"

namespace app::commands {

/// The record's name in the state folder.
inline constexpr std::string_view mirrors_record = "mirrors.json";

/// Keeps the `mirrors` member of the release manifest `document` when it
/// reads as signed lists (`updater::read_signed_mirrors` with the settings'
/// update key). A manifest without the member, or with one that does not
/// hold, leaves what is kept as it is. True when the lists were kept.
bool keep_published_mirrors(const std::filesystem::path& home, std::string_view document,
                            const engine::Settings& settings);

/// The settings with the kept lists in place of the built-in ones, when a
/// kept record still reads and its signature still holds; else `settings`.
[[nodiscard]] engine::Settings with_published_mirrors(const engine::Settings& settings,
                                                      const std::optional<std::filesystem::path>& home);

}  // namespace app::commands
