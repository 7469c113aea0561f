#pragma once

#include <string_view>

#include <webkit2/webkit2.h>

namespace app::gtk {

/// When the view's web process ends on its own (a crash, its memory limit),
/// says so in one line on stderr and loads the page at `path` again in a new
/// one, so the window does not stay dead: the page starts at its first
/// screen and asks the core afresh. A process that keeps ending right after
/// each load is left ended.
void reload_when_web_process_ends(WebKitWebView* view, std::string_view path);

}  // namespace app::gtk
