/*
 * Turns addresses on the app origin into embedded files and puts the policy into page documents.
 * serve_app_request cuts the path out of the address, checks it with served_to_page, lets
 * serve_embedded unpack it and passes HTML through page_with_policy. No state is kept between
 * requests.
 */
#include "shell/app_scheme.hpp"

namespace app {

std::optional<std::string> page_with_policy(std::string_view html) {
    constexpr std::string_view head = "<head>";
    const auto at = html.find(head);
    if (at == std::string_view::npos) return std::nullopt;
    std::string page(html);
    page.insert(at + head.size(),
                std::string(R"(<meta http-equiv="Content-Security-Policy" content=")") + std::string(page_policy) + "\">");
    return page;
}

std::string app_url(std::string_view path) { return std::string(app_origin) + std::string(path); }

bool is_app_origin(std::string_view scheme, std::string_view host, int port) {
    return scheme == app_scheme && host == app_host && port == 0;
}

std::optional<ServedFile> serve_app_request(std::string_view url) {
    const std::string root = std::string(app_origin) + "/";
    // The closing slash in the root keeps out a host that merely begins alike, such as "app2".
    if (!url.starts_with(root)) return std::nullopt;
    // Cutting one short of the root's length keeps its slash: "/a.js?v=1" here, then "/a.js"
    // below.
    std::string path(url.substr(root.size() - 1));
    path = path.substr(0, path.find_first_of("?#"));
    if (path == "/") path = "/index.html";
    if (!served_to_page(path)) return std::nullopt;
    auto file = serve_embedded(path);
    if (file && path.ends_with(".html")) {
        // Our page always has a head; one without keeps the header's policy alone.
        if (auto page = page_with_policy(file->content)) file->content = std::move(*page);
    }
    return file;
}

}  // namespace app
