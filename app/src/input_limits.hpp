#pragma once

// How much the application reads from outside: server answers, the user's
// files, call arguments. Every limit lies far above anything real and far
// below what would exhaust a thread's stack or the machine's memory; past a
// limit, the command answers as for an unreadable text.

#include <cstddef>
#include <cstdint>

#include "config_writer/limits.hpp"

namespace app::limits {

/// Open arrays and objects in any JSON text: the bound the configuration
/// files are read with too. Real answers, arguments and files nest fewer than
/// ten deep; within it every recursive walk of a parsed value (copy, compare,
/// write) fits a 512 KB secondary thread's stack.
inline constexpr std::size_t json_depth = config_writer::max_nesting_depth;

/// A relay's model list: the longest lists published today are about 1 MB.
inline constexpr std::uint64_t model_list_bytes = 16 * 1024 * 1024;

/// Models in one list: real relays offer hundreds. Each model costs a few
/// hundred bytes in the answer however short its text, so this bounds the
/// answer of a list of tiny entries.
inline constexpr std::size_t model_list_entries = 100'000;

/// The release manifest: a few hundred bytes of update fields and a notice.
inline constexpr std::uint64_t manifest_bytes = 1024 * 1024;

/// A configuration file read by the capability scan, which keeps only the
/// server names of it. "~/.claude.json" keeps per-project state and grows to
/// a few MB with heavy use, so it may be larger than the files the writers
/// rewrite (`config_writer::max_config_file_bytes`).
inline constexpr std::uint64_t scanned_file_bytes = 64 * 1024 * 1024;

}  // namespace app::limits
