#pragma once

#include <string_view>

namespace app {

/// Whether the web view may show `url` in any frame: our own pages only
/// (and about:blank, where an automation session starts; it carries no handler).
[[nodiscard]] bool navigation_allowed(std::string_view url);

/// Whether a request of the page for a new window with `url` goes to the
/// system browser: web addresses only. Nothing else opens, and no new window.
[[nodiscard]] bool opens_in_browser(std::string_view url);

}  // namespace app
