#pragma once

#include <webkit2/webkit2.h>

namespace app::gtk {

/// Keeps `view` on our own pages (`navigation_allowed`): a navigation
/// anywhere else, in any frame, is refused; a link that asks for a new window
/// opens web addresses in the system browser (`opens_in_browser`) and nothing else.
void enforce_navigation_policy(WebKitWebView* view);

}  // namespace app::gtk
