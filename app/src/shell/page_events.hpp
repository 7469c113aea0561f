#pragma once

#include <string>
#include <string_view>

#include "json.hpp"

namespace app {

/// The script that hands one event of the core to the page, for the shell
/// to run in the page's own world: window.__harbix.emit(channel, payload),
/// when the page has set that up. Channel and payload travel as JSON string
/// literals of ASCII only, so no text inside them can end them or read as
/// script; text that is not UTF-8 is replaced.
[[nodiscard]] std::string event_script(std::string_view channel, const Json& payload);

}  // namespace app
