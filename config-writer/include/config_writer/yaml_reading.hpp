#pragma once

// Reading one value out of a YAML file without building it: the text is
// walked as a stream of events, so a hostile file's nesting stays bounded
// as in every other read of ours.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config_writer {

/// The string found by following the mapping keys `path` from the
/// document's root (`{"model", "base_url"}` reads `model.base_url`). Nothing
/// when a step is missing, the value is not a string (a number, a
/// collection, an alias), or the text is not one valid document.
[[nodiscard]] std::optional<std::string> yaml_string_at(std::string_view text,
                                                        std::initializer_list<std::string_view> path);

/// The string keys of the mapping found by following `path` as above, in
/// the order written; nothing when it is not there or not a mapping.
[[nodiscard]] std::vector<std::string> yaml_keys_at(std::string_view text,
                                                    std::initializer_list<std::string_view> path);

}  // namespace config_writer
