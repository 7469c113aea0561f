#include "shell/navigation.hpp"

#include <string>

#include "shell/app_scheme.hpp"

namespace app {

bool navigation_allowed(std::string_view url) {
    return url.starts_with(std::string(app_origin) + "/") || url == "about:blank";
}

bool opens_in_browser(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

}  // namespace app
