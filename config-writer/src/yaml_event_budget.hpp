#pragma once

// yaml-cpp 0.7 can loop for ever on some malformed input, emitting events
// (and allocating nodes) without end. A first pass that only counts events
// stops it before the real load.

#include <optional>
#include <string>

namespace config_writer {

/// Nothing when yaml-cpp's parser gets through `text` within a number of
/// events proportional to its length; otherwise why not. Syntax errors are
/// left for the real load to report.
[[nodiscard]] std::optional<std::string> yaml_runaway(const std::string& text);

}  // namespace config_writer
