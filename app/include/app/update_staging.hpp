#pragma once

namespace app {

/// Removes, on a thread of its own, what updates of earlier runs left beside
/// the installed copy when their process ended first. Never delays the
/// caller; failures are ignored.
void remove_update_leftovers();

/// Removes the folders of the updates still running in this process, which
/// then fail. For a process about to end at once (its window closed), just
/// before it ends.
void discard_running_updates();

}  // namespace app
