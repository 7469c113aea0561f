#pragma once

// The bounds on what is read from the user's configuration files, written
// down once. A real file stays far below each: tools' settings nest a few
// levels and weigh a few kilobytes.

#include <cstddef>

namespace config_writer {

/// Deepest nesting read from any JSON, JSON5, TOML or YAML text: arrays,
/// objects, tables, mappings and sequences, and each part of a TOML dotted
/// key or table header, count one level each. Deeper texts are refused as a
/// parse error before any value is built, so no reader or writer recurses
/// further than this (it fits a 512 KB thread stack many times over).
inline constexpr std::size_t max_nesting_depth = 256;

/// Largest configuration file read, and largest one written (so a written
/// file can always be read back). Larger files are an `Io` error naming
/// both sizes.
inline constexpr std::size_t max_config_file_bytes = std::size_t{16} << 20;

}  // namespace config_writer
