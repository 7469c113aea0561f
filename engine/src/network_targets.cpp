#include "engine/network_targets.hpp"

#include "engine/mirror_lists.hpp"

namespace engine {
namespace {

Target mirror_source(std::string label, const Settings& s, MirrorKind kind) {
    auto list = mirror_list(s, kind);
    Target target{std::move(label), list.front()};
    target.fallbacks.assign(list.begin() + 1, list.end());
    return target;
}

Target npm_source(const Settings& s) { return mirror_source("软件下载源(淘宝镜像)", s, MirrorKind::npm); }
Target node_source(const Settings& s) { return mirror_source("运行环境下载源(淘宝镜像)", s, MirrorKind::node); }

}  // namespace

std::vector<Target> network_targets(Tool tool, const Settings& settings, OpenClawSources openclaw) {
    switch (tool) {
        case Tool::claude_code:
        case Tool::codex:
            return {npm_source(settings), node_source(settings)};
        case Tool::openclaw:
            if (openclaw == OpenClawSources::site) {
                return {{"OpenClaw 安装源", settings.openclaw_site_url}, npm_source(settings),
                        node_source(settings)};
            }
            return {npm_source(settings)};
        case Tool::hermes:
            return {mirror_source("Python 组件源(清华)", settings, MirrorKind::pypi),
                    {"Hermes 安装源", settings.hermes_site_url},
                    node_source(settings)};
    }
    return {};
}

std::vector<Target> default_targets(const Settings& settings) {
    return {npm_source(settings), {"Qelvo中转站", settings.relay_site_url}};
}

}  // namespace engine
