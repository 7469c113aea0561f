#pragma once

#include <string_view>

// Declared as WebKit does, so the rules below can be tested without its headers.
typedef struct _WebKitWebView WebKitWebView;

namespace app::gtk {

/// Whether the web view may show `uri` in any frame: our own pages only.
[[nodiscard]] bool navigation_allowed(std::string_view uri);

/// Whether a new-window request for `uri` goes to the system browser.
[[nodiscard]] bool opens_in_browser(std::string_view uri);

/// Keeps `view` on our own pages: a navigation anywhere else, in any frame,
/// is refused; a link that asks for a new window opens web addresses in the
/// system browser and nothing else.
void enforce_navigation_policy(WebKitWebView* view);

}  // namespace app::gtk
