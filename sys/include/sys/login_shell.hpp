#pragma once

#include <string>

#include "sys/process.hpp"

namespace sys {

/// The user's login shell: "SHELL" when it is set and valid UTF-8, else the
/// platform's fallback (macOS: /bin/zsh; Linux: the account's login shell
/// from the password database, else /bin/sh).
[[nodiscard]] std::string login_shell_program();

/// The login shell set up to run one command line as an interactive login
/// shell ("-lic"), so the user's start-up files shape its search path.
/// Nothing else changes: environment and working folder are inherited.
[[nodiscard]] Command login_shell_command(std::string command_text);

/// Quotes a text for a POSIX shell command line (single quotes).
[[nodiscard]] std::string shell_quote(std::string_view text);

}  // namespace sys
