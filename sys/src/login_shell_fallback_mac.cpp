#include "login_shell_fallback.hpp"

namespace sys {

std::string fallback_login_shell() { return "/bin/zsh"; }

}  // namespace sys
