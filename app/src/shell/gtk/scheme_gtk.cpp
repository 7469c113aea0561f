#include "shell/gtk/page_script_gtk.hpp"

namespace app::gtk {

std::optional<std::string> page_with_policy(std::string_view html) {
    constexpr std::string_view head = "<head>";
    const auto at = html.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    std::string page(html);
    page.insert(at + head.size(),
                std::string(R"(<meta http-equiv="Content-Security-Policy" content=")") + std::string(page_policy) + "\">");
    return page;
}

bool navigation_allowed(std::string_view uri) {
    // about:blank is where an automation session starts; it carries no handler.
    return uri.starts_with(std::string(app_origin) + "/") || uri == "about:blank";
}

bool opens_in_browser(std::string_view uri) {
    return uri.starts_with("https://") || uri.starts_with("http://");
}

}  // namespace app::gtk
