#pragma once

// Quick scans that find, before a parser builds anything, whether a text
// nests deeper than `max_nesting_depth`. They only count: a text that is not
// valid may pass, and its parser then refuses it.

#include <optional>
#include <string>
#include <string_view>

namespace config_writer {

/// For JSON: arrays and objects. Nothing when within the limit, otherwise
/// "parse error at line L, column C: ..." where it is first exceeded.
[[nodiscard]] std::optional<std::string> json_too_deep(std::string_view text);

/// For TOML: the parts of a table header or dotted key count one level each,
/// on top of the header a key sits under and of the arrays and inline tables
/// around it (tomlplusplus bounds only the latter, and recurses once per key
/// part). Same answer as `json_too_deep`.
[[nodiscard]] std::optional<std::string> toml_too_deep(std::string_view text);

/// "parse error at line L, column C: why" for a byte offset (columns count bytes).
[[nodiscard]] std::string error_at(std::string_view text, std::size_t offset, std::string_view why);

/// `error_at` with "nesting deeper than N levels".
[[nodiscard]] std::string too_deep_at(std::string_view text, std::size_t offset);

}  // namespace config_writer
