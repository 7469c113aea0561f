#include "install_scripts.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/mirrors.hpp"
#include "install_script_files.hpp"

namespace engine {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// The git rewrite that sends GitHub clones through the download proxy.
std::string github_rewrite(const Settings& s) { return s.github_proxy_prefix + "/" + s.github_base_url; }

std::string node_version_url(const Settings& s) {
    return s.node_download_mirror + "/v" + std::string(portable_node_version);
}

}  // namespace

std::string fill_script(std::string_view script,
                        std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::string filled;
    while (!script.empty()) {
        const auto end = script.find('\n');
        std::string_view line = script.substr(0, end);
        script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') {
            continue;
        }
        if (!filled.empty()) {
            filled += '\n';
        }
        for (auto at = line.find('@'); at != std::string_view::npos; at = line.find('@')) {
            const auto close = line.find('@', at + 1);
            const std::string_view name = close == std::string_view::npos ? "" : line.substr(at + 1, close - at - 1);
            const bool placeholder = !name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                                                          std::string_view::npos;
            if (!placeholder) {
                filled.append(line.substr(0, at + 1));
                line.remove_prefix(at + 1);
                continue;
            }
            const auto value = std::find_if(values.begin(), values.end(),
                                            [&](const auto& pair) { return pair.first == name; });
            if (value == values.end()) {
                throw std::logic_error("no value for @" + std::string(name) + "@ in an install script");
            }
            filled.append(line.substr(0, at)).append(value->second);
            line.remove_prefix(close + 1);
        }
        filled.append(line);
        while (!filled.empty() && is_blank(filled.back())) {
            filled.pop_back();
        }
    }
    return filled;
}

std::string node_install_script(const Settings& settings, UnixFlavor flavor) {
    return fill_script(scripts::node_install_unix_sh,
                       {{"NODE_OS", flavor == UnixFlavor::macos ? "darwin" : "linux"},
                        {"NODE_VERSION", std::string(portable_node_version)},
                        {"NODE_VERSION_URL", node_version_url(settings)},
                        {"MIN_MAJOR", std::to_string(node_min_version.major)},
                        {"MIN_MINOR", std::to_string(node_min_version.minor)},
                        {"MIN_PATCH", std::to_string(node_min_version.patch)}});
}

std::string node_install_script_windows(const Settings& settings) {
    return fill_script(scripts::node_install_windows_ps1,
                       {{"NODE_VERSION", std::string(portable_node_version)},
                        {"NODE_VERSION_URL", node_version_url(settings)},
                        {"MIN_MAJOR", std::to_string(node_min_major)},
                        {"MIN_VERSION", std::to_string(node_min_version.major) + "." +
                                            std::to_string(node_min_version.minor) + "." +
                                            std::to_string(node_min_version.patch)}});
}

std::string hermes_install_script(const Settings& settings) {
    return fill_script(scripts::hermes_install_unix_sh, {{"GITHUB_REWRITE", github_rewrite(settings)},
                                                         {"GITHUB_BASE_URL", settings.github_base_url},
                                                         {"HERMES_SITE_URL", settings.hermes_site_url}});
}

std::string hermes_install_script_windows(const Settings& settings) {
    // The proxy's host name, used to tell whether .gitconfig already routes GitHub through it.
    std::string proxy_host = settings.github_proxy_prefix;
    if (const auto scheme = proxy_host.find("://"); scheme != std::string::npos) {
        proxy_host.erase(0, scheme + 3);
    }
    proxy_host = proxy_host.substr(0, proxy_host.find('/'));
    return fill_script(scripts::hermes_install_windows_ps1, {{"GITHUB_REWRITE", github_rewrite(settings)},
                                                             {"GITHUB_BASE_URL", settings.github_base_url},
                                                             {"GITHUB_PROXY_HOST", proxy_host},
                                                             {"HERMES_SITE_URL", settings.hermes_site_url}});
}

}  // namespace engine
