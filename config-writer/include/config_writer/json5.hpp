#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"

namespace config_writer {

/// Reads one JSON5 value (comments, unquoted keys, single-quoted strings,
/// trailing commas, hex numbers, Infinity/NaN, leading or trailing decimal
/// points, escaped line breaks) into the JSON value model; a key given twice
/// keeps its last value. Nesting deeper than `max_nesting_depth` is refused
/// where it starts. On failure: "parse error at line L, column C: why".
/// Never throws.
[[nodiscard]] common::Expected<nlohmann::json, std::string> parse_json5(std::string_view text);

}  // namespace config_writer
