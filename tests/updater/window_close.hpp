#pragma once

#include <sys/types.h>

namespace update_test {

/// Asks the top-level window of `pid` to close, as a window manager does
/// when its close button is clicked (WM_DELETE_WINDOW). False when the
/// process has no such window. Apart because Xlib's macros (None, Success)
/// clash with GoogleTest's names.
bool close_window_of(pid_t pid);

}  // namespace update_test
