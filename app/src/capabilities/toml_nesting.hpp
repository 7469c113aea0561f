#pragma once

#include <cstddef>
#include <string_view>

#include "input_limits.hpp"

namespace app::capabilities {

/// True when a TOML text goes deeper than `limit` anywhere, counting the
/// parts of a dotted key or table header ("a.b.c" is three) together with
/// the arrays and inline tables open around it. TOML readers walk keys and
/// nested values recursively, so a text past the limit is refused before one
/// reads it. One pass over the bytes, skipping strings and comments; for a
/// text that is not TOML it may answer either way.
[[nodiscard]] bool toml_too_deep(std::string_view text, std::size_t limit = limits::toml_depth);

}  // namespace app::capabilities
