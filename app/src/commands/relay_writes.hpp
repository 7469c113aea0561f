#pragma once

// Pointing each tool's own file at a relay, and taking a relay out of them:
// the one way the relay commands write, with a backup before every write
// noted as made by the command that asked.

#include <filesystem>
#include <optional>
#include <string>

#include "config_writer/relay_entries.hpp"
#include "engine/settings.hpp"
#include "engine/tool.hpp"
#include "json.hpp"

namespace app::commands {

/// A relay from a command's arguments: `{"id","name","root","key","model"}`.
/// The id may be left out (derived from the root's host), the name too (the
/// host); the root is taken as the user typed it. Fails with the sentence
/// the user sees. The one place a relay is resolved.
[[nodiscard]] common::Expected<config_writer::RelayEntry, std::string> resolve_relay(const Json& given);

/// Points `tool` at `relay` (for Claude Code also past its first-start
/// screens), backing up each file it changes as made by `made_by`. The
/// backup of the tool's own file, or nothing when it was new or unchanged.
[[nodiscard]] config_writer::WriteResult point_tool(engine::Tool tool, const std::filesystem::path& home,
                                                    const config_writer::RelayEntry& relay, const std::string& made_by,
                                                    const engine::Settings& build);

/// A relay to take out: its entries' id, and its root ("" when unknown),
/// by which the tools that hold one relay and no id (Claude Code, Hermes)
/// know it; without one, by the id their address's host gives.
struct RemovedRelay {
    std::string id;
    std::string root;
};

/// Takes the relay out of the tool's file: its entry goes; a tool still
/// pointed at it is pointed at `fallback`, or left unpointed. A tool
/// without a file is left alone (nothing).
[[nodiscard]] config_writer::WriteResult remove_from_tool(engine::Tool tool, const std::filesystem::path& home,
                                                          const RemovedRelay& relay,
                                                          const std::optional<config_writer::RelayEntry>& fallback,
                                                          const std::string& made_by, const engine::Settings& build);

}  // namespace app::commands
