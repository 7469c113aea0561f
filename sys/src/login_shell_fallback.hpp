#pragma once

#include <string>

namespace sys {

/// The login shell to use when "SHELL" gives none; one per platform.
[[nodiscard]] std::string fallback_login_shell();

}  // namespace sys
