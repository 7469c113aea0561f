#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace config_writer {

/// A TOML text as the value model the change summary compares: tables as
/// objects, arrays as arrays, strings as strings, any other value as its
/// type and text. Nothing for a text that does not parse or nests too deep.
/// Lives beside the TOML document, the one unit that compiles tomlplusplus.
[[nodiscard]] std::optional<nlohmann::json> toml_tree(std::string_view text);

}  // namespace config_writer
