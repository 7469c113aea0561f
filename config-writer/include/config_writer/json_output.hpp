#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "common/expected.hpp"

namespace config_writer {

/// The output form of the JSON writers: keys sorted at every depth, two
/// blanks per level, UTF-8 unescaped, no line break after the last brace.
/// Fails (with the reason) for a value JSON cannot hold: Infinity or NaN,
/// which would otherwise come out as null and lose the user's value; and a
/// text larger than `max_config_file_bytes`, stopped as it grows.
[[nodiscard]] common::Expected<std::string, std::string> json_output(const nlohmann::json& value);

}  // namespace config_writer
