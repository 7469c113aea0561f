#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>

#include "common/expected.hpp"
#include "engine/settings.hpp"

namespace app {

/// Everything the window is built from, fixed at start-up.
struct Configuration {
    engine::Settings settings;
    std::string version;
    std::string title;
    std::string page;  ///< path of the start page among the embedded files
};

/// Builds the configuration: the compiled-in settings, and a check that the
/// embedded interface is there. Fails with a one-line description.
[[nodiscard]] common::Expected<Configuration, std::string> build_configuration();

/// The stack the configuration thread gets: 8 MiB.
inline constexpr std::size_t configuration_stack_size = 8u * 1024u * 1024u;

/// Runs `job` on a new thread called `name` with a stack of `stack_size`
/// bytes and waits for it. False when the thread cannot be created.
[[nodiscard]] bool run_on_thread(const std::string& name, std::size_t stack_size, const std::function<void()>& job);

/// The start-up sequence: builds the configuration with `build` on its own
/// named thread with an 8 MiB stack, then hands it to `run` on this thread.
/// Returns `run`'s status; 101 with one line on `err` when building failed.
int start_application(const std::function<common::Expected<Configuration, std::string>()>& build,
                      const std::function<int(const Configuration&)>& run, std::ostream& err);

/// Opens the window with the configuration and runs until it is closed;
/// `automation` lets a WebDriver session drive it. Returns the exit status.
int run_window(const Configuration& configuration, bool automation);

}  // namespace app
