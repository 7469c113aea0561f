#include "launch/launch.hpp"
#include "launch/launch_platform.hpp"

namespace app::platform {

std::optional<sys::Command> client_launcher(std::string_view app_name) {
    return sys::Command{.program = "open", .args = {"-a", std::string(app_name)}, .env = {}, .time_limit = {}};
}

std::optional<sys::Command> terminal_launcher(std::string_view command_line) {
    return sys::Command{
        .program = "osascript", .args = {"-e", terminal_script(command_line)}, .env = {}, .time_limit = {}};
}

sys::Command url_launcher(std::string_view url) {
    return sys::Command{.program = "open", .args = {std::string(url)}, .env = {}, .time_limit = {}};
}

}  // namespace app::platform
