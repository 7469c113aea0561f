#pragma once

#include <webkit2/webkit2.h>

#include <memory>

#include "shell/gtk/page_gtk.hpp"

namespace app::gtk {

/// Lets a WebDriver session (WebKitWebDriver, for the end-to-end tests and
/// the window benchmark) drive the view of `page` through `context`: the
/// session's browser is this program, "harbix" at the build's version.
void allow_automation(WebKitWebContext* context, std::shared_ptr<Page> page);

}  // namespace app::gtk
