#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace app::gtk {

/// Serves the embedded page files on the app scheme in `context`
/// (`serve_app_request`), each with the content-security policy; anything
/// else is not found. The scheme counts as secure and may be fetched with CORS.
void register_app_scheme(WebKitWebContext* context);

/// Starts loading the embedded page at `path` into `view`. The first page
/// goes in straight from memory, its policy inside it: a request through
/// the scheme would wait on this thread, which is busy until the window is
/// up. A reload asks the scheme as usual.
void load_page(WebKitWebView* view, std::string_view path);

}  // namespace app::gtk
