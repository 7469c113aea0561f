#include "install/install_context.hpp"

#include <sys/utsname.h>

#include <array>
#include <string_view>

#include "detection/detection.hpp"
#include "sys/env.hpp"

namespace app {

std::optional<common::Semver> node_version(const probe::Environment& environment) {
    for (const auto& dep : environment.deps) {
        if (dep.name == "Node.js" && dep.installed && dep.version) {
            if (auto version = probe::parse_semver(*dep.version)) {
                return version;
            }
        }
    }
    return std::nullopt;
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

namespace {

/// The processor names Node.js's arm64 archives are for, as `uname -m` says them.
bool arm64_machine() {
    utsname machine{};
    if (::uname(&machine) != 0) return false;
    const std::string_view name = machine.machine;
    return name == "aarch64" || name == "arm64";
}

}  // namespace

engine::PlanContext plan_context_for_this_computer(ProxyVariables proxy) {
    const auto platform = engine::current_platform();
    return engine::PlanContext{
        .node_version = node_version(probe::Environment::detect(detection_time_limit)),
        .proxy_detected = proxy == ProxyVariables::consulted && proxy_detected(),
        .macos_version = platform == engine::Platform::macos ? probe::macos_version(detection_time_limit)
                                                             : std::nullopt,
        .arm64 = arm64_machine(),
    };
}

engine::InstallPlan plan_for_this_computer(engine::Tool tool, ProxyVariables proxy,
                                          const engine::Settings& settings) {
    return engine::install_plan(tool, engine::current_platform(), plan_context_for_this_computer(proxy), settings);
}

}  // namespace app
