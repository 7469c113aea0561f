/*
 * Judges an address by its leading scheme alone; the rest is not examined, so true does not mean
 * the address is well formed.
 */
#include "network/web_address.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace app {

bool is_web_address(std::string_view address) {
    const auto is_alpha = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
    const auto in_scheme = [&](char c) {
        return is_alpha(c) || std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
    };
    if (address.empty() || !is_alpha(address.front())) {
        return true;
    }
    const auto end = std::find_if_not(address.begin(), address.end(), in_scheme);
    const std::string_view rest(end, address.end());
    if (!rest.starts_with(":/")) {
        return true;  // a host name, or a host and a port
    }
    std::string scheme(address.begin(), end);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return scheme == "http" || scheme == "https";
}

}  // namespace app
