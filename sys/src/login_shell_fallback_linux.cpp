#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "login_shell_fallback.hpp"
#include "common/utf8.hpp"

namespace sys {

// zsh is rarely installed on Linux: the account's own login shell is what a
// terminal of this user would start.
std::string fallback_login_shell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_shell != nullptr && found->pw_shell[0] != '\0' &&
        common::utf8::is_valid(found->pw_shell)) {
        return found->pw_shell;
    }
    return "/bin/sh";
}

}  // namespace sys
