#pragma once

// What each platform starts to hand the user over; one source file per platform.

#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "sys/process.hpp"

namespace app::platform {

/// The program that opens the named client application; nothing where the
/// platform has no clients.
[[nodiscard]] std::optional<sys::Command> client_launcher(std::string_view app_name);

/// The program that opens a terminal window running the command line;
/// nothing when this computer has none we know.
[[nodiscard]] std::optional<sys::Command> terminal_launcher(std::string_view command_line);

/// The program that opens a link in the system's handler.
[[nodiscard]] sys::Command url_launcher(std::string_view url);

}  // namespace app::platform
