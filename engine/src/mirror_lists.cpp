#include "engine/mirror_lists.hpp"

#include <algorithm>

#include "engine/settings.hpp"

namespace engine {
namespace {

template <class S>
auto& setting_of(S& settings, MirrorKind kind) {
    switch (kind) {
        case MirrorKind::npm: return settings.npm_registry_mirror;
        case MirrorKind::node: return settings.node_download_mirror;
        case MirrorKind::pypi: return settings.pypi_index_mirror;
        case MirrorKind::github: break;
    }
    return settings.github_proxy_prefix;
}

bool allowed_in_address(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~:/%+,=").find(c) != std::string_view::npos;
}

}  // namespace

std::string_view mirror_kind_name(MirrorKind kind) {
    switch (kind) {
        case MirrorKind::npm: return "npm";
        case MirrorKind::node: return "node";
        case MirrorKind::pypi: return "pypi";
        case MirrorKind::github: break;
    }
    return "github";
}

std::vector<std::string>& MirrorLists::of(MirrorKind kind) {
    switch (kind) {
        case MirrorKind::npm: return npm;
        case MirrorKind::node: return node;
        case MirrorKind::pypi: return pypi;
        case MirrorKind::github: break;
    }
    return github;
}

const std::vector<std::string>& MirrorLists::of(MirrorKind kind) const {
    return const_cast<MirrorLists*>(this)->of(kind);
}

std::optional<std::string> mirror_address(std::string_view text) {
    if (text.size() > longest_mirror_address) return std::nullopt;
    std::size_t scheme = 0;
    for (const std::string_view prefix : {"https://", "http://"}) {
        if (text.starts_with(prefix)) scheme = prefix.size();
    }
    if (scheme == 0) return std::nullopt;
    std::string_view rest = text.substr(scheme);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    const auto host = rest.substr(0, rest.find('/'));
    if (host.empty() || host.front() == ':' || host.front() == '.' ||
        !std::all_of(rest.begin(), rest.end(), allowed_in_address)) {
        return std::nullopt;
    }
    return std::string(text.substr(0, scheme + rest.size()));
}

std::vector<std::string> mirror_list(const Settings& settings, MirrorKind kind) {
    std::vector<std::string> list{setting_of(settings, kind)};
    for (const auto& url : settings.fallback_mirrors.of(kind)) {
        if (std::find(list.begin(), list.end(), url) == list.end()) list.push_back(url);
    }
    return list;
}

Settings with_mirror(Settings settings, MirrorKind kind, const std::string& url) {
    setting_of(settings, kind) = url;
    return settings;
}

Settings with_mirror_lists(Settings settings, const MirrorLists& lists) {
    for (const auto kind : all_mirror_kinds) {
        const auto& list = lists.of(kind);
        if (list.empty()) continue;
        setting_of(settings, kind) = list.front();
        settings.fallback_mirrors.of(kind).assign(list.begin() + 1, list.end());
    }
    return settings;
}

std::string mirror_lists_signed_text(const MirrorLists& lists) {
    std::string text;
    for (const auto kind : all_mirror_kinds) {
        for (const auto& url : lists.of(kind)) {
            text.append(mirror_kind_name(kind)).append(" ").append(url).append("\n");
        }
    }
    return text;
}

}  // namespace engine
