#pragma once

// The handlers the command table names, one per command, grouped in files by
// capability. Each reads its checked arguments and answers; none throws on
// expected failures.

#include <string_view>

#include "bridge/command.hpp"

namespace app::commands {

// install.cpp
Answer detect_all(const Args& args, const Context& context);
/// What detection answers when it broke down: every tool not installed.
Answer nothing_detected(std::string_view description);
Answer get_install_plan(const Args& args, const Context& context);
Answer run_install(const Args& args, const Context& context);
Answer cancel_install(const Args& args, const Context& context);
Answer install_status(const Args& args, const Context& context);

// network.cpp
Answer check_network(const Args& args, const Context& context);
Answer diagnose_connectivity(const Args& args, const Context& context);
/// The diagnosis answered when the check itself broke down.
Answer diagnosis_broken_down(std::string_view description);
Answer fetch_models(const Args& args, const Context& context);
Answer fetch_notice(const Args& args, const Context& context);

// relay.cpp
Answer apply_relay(const Args& args, const Context& context);
/// Points each tool of `tools` at `relay` ({id, name, root, key, model}):
/// its own entry added or updated, the tool's one selector changed. One
/// `{id, ok, text, backup}` per tool, in the order given; never a key.
Answer switch_relay(const Args& args, const Context& context);
/// Takes the relay `id` out of every tool's file; a tool still pointed at
/// it is pointed at `fallback` (a relay as above) or left unpointed. Claude
/// Code and Hermes, which hold no id, know it by `root` when given, else by
/// the id their address's host gives. One `{id, ok, text, backup}` per tool.
Answer remove_relay_entries(const Args& args, const Context& context);

// configured_relays.cpp
/// The relay root each tool's configuration file points at (never a key).
Answer configured_relays(const Args& args, const Context& context);

// saved_relay_commands.cpp
/// The saved relays, each with the tools whose files point at it; what
/// earlier versions set up is adopted the first time.
Answer list_relays(const Args& args, const Context& context);
/// Saves a relay (or updates the one with the same root) and its key.
Answer save_relay(const Args& args, const Context& context);
Answer rename_relay(const Args& args, const Context& context);
/// Takes a relay off the list, erases its key, removes its tool entries.
Answer remove_relay(const Args& args, const Context& context);
/// Whether a relay (saved, by `id`, or given) can serve each tool.
Answer check_relay(const Args& args, const Context& context);

// backups.cpp
Answer list_backups(const Args& args, const Context& context);
Answer restore_backup(const Args& args, const Context& context);
/// Puts back, for each tool the last apply changed, the backup taken just
/// before it: one `{id, ok, text}` per tool.
Answer undo_last_apply(const Args& args, const Context& context);

// trying.cpp
Answer try_tool(const Args& args, const Context& context);
/// Stops the tries of the tool `id` (of every tool when absent) in this
/// process and in every other harbix of the same home; a stopped try answers
/// its own verdict, kind "stopped". Nothing running is no failure.
Answer cancel_try(const Args& args, const Context& context);

// capabilities.cpp
Answer scan_resources(const Args& args, const Context& context);

// launch.cpp
Answer open_client(const Args& args, const Context& context);
Answer open_cli(const Args& args, const Context& context);
Answer open_url(const Args& args, const Context& context);

// update.cpp
Answer check_update(const Args& args, const Context& context);
Answer do_update(const Args& args, const Context& context);

}  // namespace app::commands
