#pragma once

#include <functional>

namespace app::gtk {

/// Runs `job` on the UI thread (the default main context), soon; from the UI
/// thread itself it runs at once. Any thread.
void post_to_ui(std::function<void()> job);

}  // namespace app::gtk
