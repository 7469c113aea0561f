#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace config_writer {

/// Reads one JSON value; a key given twice keeps its last value. A text
/// nesting deeper than `max_nesting_depth` is refused before any value is
/// built. On failure the reader's message ("... parse error at line L,
/// column C: why"). Never throws.
[[nodiscard]] common::Expected<nlohmann::json, std::string> parse_json(std::string_view text);

}  // namespace config_writer
