#include "install_scripts.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/mirrors.hpp"
#include "engine/node_requirements.hpp"
#include "install_script_files.hpp"

namespace engine {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

/// The git rewrite that sends GitHub clones through the download proxy.
std::string github_rewrite(const Settings& s) { return s.github_proxy_prefix + "/" + s.github_base_url; }

/// A regular expression (git's, POSIX extended) that matches exactly `text`.
std::string exactly(std::string_view text) {
    std::string pattern = "^";
    for (const char c : text) {
        if (std::string_view(".[]{}()*+?^$|\\").find(c) != std::string_view::npos) {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern + "$";
}

std::string node_version_url(const Settings& s, std::string_view version = portable_node_version) {
    return s.node_download_mirror + "/v" + std::string(version);
}

/// The range a tool's prerequisite step accepts an existing Node.js in.
std::string node_range_text(Tool tool) {
    const auto range = node_range(tool);
    // Only the npm tools have the step; any other gets the plain minimum.
    return range ? script_form(*range) : ">=" + version_text(node_min_version);
}

}  // namespace

std::string pinned_digest(std::string_view digest) {
    if (digest.size() != 64) {
        return "";
    }
    std::string lower;
    for (const char c : digest) {
        if (c >= 'A' && c <= 'F') {
            lower += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            lower += c;
        } else {
            return "";
        }
    }
    return lower;
}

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

UnixNodeRelease portable_node_release(const Settings& settings, UnixFlavor flavor) {
    const bool mac = flavor == UnixFlavor::macos;
    const auto& digests = settings.node_archive_sha256;
    return UnixNodeRelease{.version = portable_node_version,
                           .sha256_x64 = mac ? digests.darwin_x64 : digests.linux_x64,
                           .sha256_arm64 = mac ? digests.darwin_arm64 : digests.linux_arm64};
}

UnixNodeRelease legacy_mac_node_release(const Settings& settings) {
    return UnixNodeRelease{.version = legacy_mac_node_version,
                           .sha256_x64 = settings.legacy_mac_node_sha256.darwin_x64,
                           .sha256_arm64 = settings.legacy_mac_node_sha256.darwin_arm64};
}

std::string node_install_script(const Settings& settings, UnixFlavor flavor, Tool tool,
                                const UnixNodeRelease& release) {
    const bool mac = flavor == UnixFlavor::macos;
    return fill_script(scripts::node_install_unix_sh,
                       {{"NODE_OS", mac ? "darwin" : "linux"},
                        {"NODE_VERSION", std::string(release.version)},
                        {"NODE_VERSION_URL", node_version_url(settings, release.version)},
                        {"NODE_RANGE", node_range_text(tool)},
                        {"NODE_SHA256_X64", pinned_digest(release.sha256_x64)},
                        {"NODE_SHA256_ARM64", pinned_digest(release.sha256_arm64)},
                        {"NPM_REGISTRY", settings.npm_registry_mirror}});
}

std::string node_install_script_windows(const Settings& settings, Tool tool) {
    return fill_script(scripts::node_install_windows_ps1,
                       {{"NODE_VERSION", std::string(portable_node_version)},
                        {"NODE_VERSION_URL", node_version_url(settings)},
                        {"NODE_RANGE", node_range_text(tool)},
                        {"NODE_SHA256_WIN_X64", pinned_digest(settings.node_archive_sha256.win_x64)},
                        {"NPM_REGISTRY", settings.npm_registry_mirror}});
}

std::string hermes_install_script(const Settings& settings) {
    return fill_script(scripts::hermes_install_unix_sh,
                       {{"GITHUB_REWRITE", github_rewrite(settings)},
                        {"GITHUB_BASE_URL", settings.github_base_url},
                        {"GITHUB_BASE_URL_PATTERN", exactly(settings.github_base_url)},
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
