#pragma once

#include <webkit2/webkit2.h>

namespace app::gtk {

/// The web view as events and automation reach it. UI thread only.
struct Page {
    WebKitWebView* view = nullptr;  ///< owned by the window
    bool alive = true;              ///< false once the window is gone: nothing more reaches the view
};

}  // namespace app::gtk
