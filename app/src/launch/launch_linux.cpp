#include <array>
#include <cerrno>

#include "launch/launch_platform.hpp"
#include "sys/detached.hpp"
#include "sys/login_shell.hpp"

namespace app::platform {
namespace {

/// A terminal emulator and the option after which it takes the program to run.
struct Terminal {
    std::string_view program;
    std::string_view run_option;
};

// The distribution's chosen terminal first, then the common ones.
constexpr std::array<Terminal, 4> terminals{{
    {"x-terminal-emulator", "-e"},
    {"gnome-terminal", "--"},
    {"konsole", "-e"},
    {"xterm", "-e"},
}};

}  // namespace

std::optional<sys::Command> client_launcher(std::string_view) {
    return std::nullopt;  // the tools have no Linux clients
}

common::Expected<sys::Command, std::string> terminal_launcher(std::string_view command_line) {
    for (const auto& terminal : terminals) {
        if (sys::find_on_path(terminal.program)) {
            const std::string shell = sys::login_shell_program();
            // The login shell runs the tool, then stays as the user's shell so
            // the window does not close when the tool ends.
            return sys::Command{
                .program = std::string(terminal.program),
                .args = {std::string(terminal.run_option), shell, "-lic",
                         std::string(command_line) + "; exec " + sys::shell_quote(shell) + " -li"},
                .env = {},
                .time_limit = {},
            };
        }
    }
    return common::Unexpected{sys::error_text(ENOENT)};
}

sys::Command url_launcher(std::string_view url) {
    return sys::Command{.program = "xdg-open", .args = {std::string(url)}, .env = {}, .time_limit = {}};
}

}  // namespace app::platform
