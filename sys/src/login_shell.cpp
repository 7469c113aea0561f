#include "sys/login_shell.hpp"

#include "login_shell_fallback.hpp"
#include "sys/env.hpp"

namespace sys {

std::string login_shell_program() {
    if (auto shell = env_var("SHELL")) {
        return *shell;
    }
    return fallback_login_shell();
}

Command login_shell_command(std::string command_text) {
    return Command{
        .program = login_shell_program(),
        .args = {"-lic", std::move(command_text)},
        .env = {},
        .time_limit = std::nullopt,
    };
}

std::string shell_quote(std::string_view text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

}  // namespace sys
