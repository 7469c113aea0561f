#include "install/install_context.hpp"

#include <array>

#include "detection/detection.hpp"
#include "engine/mirrors.hpp"
#include "sys/env.hpp"

namespace app {

bool node_ready(const probe::Environment& environment) {
    for (const auto& dep : environment.deps) {
        if (dep.name == "Node.js" && dep.installed && dep.version_at_least(engine::node_min_version)) {
            return true;
        }
    }
    return false;
}

bool proxy_detected() {
    constexpr std::array<const char*, 6> names{"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                               "https_proxy", "ALL_PROXY", "all_proxy"};
    for (const char* name : names) {
        if (sys::env_var(name)) {
            return true;
        }
    }
    return false;
}

engine::InstallPlan plan_for_this_computer(engine::Tool tool, ProxyVariables proxy,
                                          const engine::Settings& settings) {
    const engine::PlanContext context{
        .node_ready = node_ready(probe::Environment::detect(detection_time_limit)),
        .proxy_detected = proxy == ProxyVariables::consulted && proxy_detected(),
    };
    return engine::install_plan(tool, engine::current_platform(), context, settings);
}

}  // namespace app
