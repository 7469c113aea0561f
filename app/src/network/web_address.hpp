#pragma once

#include <string_view>

namespace app {

/// True unless the address names a scheme other than http or https (in any
/// letter case): "https://relay.example", "HTTP://127.0.0.1:3000" and
/// "relay.example" (which is asked over http) are web addresses,
/// "file:///etc/passwd" and "ftp://mirror" are not. A scheme is the leading
/// letters, digits, "+", "-" and "." before ":/", as curl reads it.
[[nodiscard]] bool is_web_address(std::string_view address);

}  // namespace app
