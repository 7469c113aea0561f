#include "network/reachability_check.hpp"

#include <future>
#include <set>

#include "engine/tool.hpp"

namespace app {

std::vector<engine::Target> collect_targets(const std::vector<std::string>& ids, const engine::Settings& settings) {
    std::vector<engine::Target> targets;
    std::set<std::string> seen;
    for (const auto& id : ids) {
        const auto tool = engine::tool_from_id(id);
        if (!tool) {
            continue;
        }
        for (auto& target : engine::network_targets(*tool, settings)) {
            if (seen.insert(target.url).second) {
                targets.push_back(std::move(target));
            }
        }
    }
    if (targets.empty()) {
        return engine::default_targets(settings);
    }
    return targets;
}

std::vector<probe::Reachability> check_targets(const std::vector<engine::Target>& targets,
                                              std::chrono::milliseconds timeout) {
    std::vector<std::future<probe::Reachability>> probes;
    probes.reserve(targets.size());
    for (const auto& target : targets) {
        probes.push_back(std::async(std::launch::async, [target, timeout] {
            return probe::check_reachable(target.label, target.url, timeout);
        }));
    }
    std::vector<probe::Reachability> rows;
    for (auto& pending : probes) {
        try {
            rows.push_back(pending.get());
        } catch (...) {
            // A probe that broke down is left out; the others still count.
        }
    }
    return rows;
}

Json to_json(const probe::Reachability& row) {
    Json json{{"label", row.label}, {"url", row.url}, {"reachable", row.reachable}, {"latency_ms", nullptr}};
    if (row.latency_ms) {
        json["latency_ms"] = *row.latency_ms;
    }
    return json;
}

}  // namespace app
