#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "json.hpp"

namespace app {

/// The channel that carries installation progress.
inline constexpr std::string_view install_log_channel = "install-log";

/// {"kind":"step_start","index":..,"title":..}
[[nodiscard]] Json step_start_event(std::size_t index, std::string_view title);
/// {"kind":"log","line":..}
[[nodiscard]] Json log_event(std::string_view line);
/// {"kind":"step_end","index":..,"ok":..}
[[nodiscard]] Json step_end_event(std::size_t index, bool ok);
/// {"kind":"done","ok":..}
[[nodiscard]] Json done_event(bool ok);

}  // namespace app
