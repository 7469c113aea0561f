#include "engine/network_targets.hpp"

namespace engine {
namespace {

Target npm_source(const Settings& s) { return {"软件下载源(淘宝镜像)", s.npm_registry_mirror}; }
Target node_source(const Settings& s) { return {"运行环境下载源(淘宝镜像)", s.node_download_mirror}; }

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
            return {{"Python 组件源(清华)", settings.pypi_index_mirror},
                    {"Hermes 安装源", settings.hermes_site_url},
                    node_source(settings)};
    }
    return {};
}

std::vector<Target> default_targets(const Settings& settings) {
    return {npm_source(settings), {"Qelvo中转站", settings.relay_site_url}};
}

}  // namespace engine
