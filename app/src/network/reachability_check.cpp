/*
 * Checks which download sources can be reached. Tool ids become a list of targets without repeated
 * main addresses, each target and its fallbacks are probed on threads of their own, and the
 * results are gathered back in target order before being written as JSON.
 */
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
            // Only the main address is compared. A later target with the same address is dropped
            // whole, with its label and its fallbacks.
            if (seen.insert(target.url).second) {
                targets.push_back(std::move(target));
            }
        }
    }
    // Reached for an empty `ids` as well as for ids that name no tool.
    if (targets.empty()) {
        return engine::default_targets(settings);
    }
    return targets;
}

std::vector<CheckedSource> check_targets(const std::vector<engine::Target>& targets,
                                         std::chrono::milliseconds timeout) {
    std::vector<std::vector<std::future<probe::Reachability>>> probes;
    probes.reserve(targets.size());
    for (const auto& target : targets) {
        auto& mine = probes.emplace_back();
        // The async policy starts the probe now; a deferred one would wait for get() and run in
        // turn. The target is captured by value, so the thread holds its own copy.
        mine.push_back(std::async(std::launch::async, [target, timeout] {
            return probe::check_reachable(target.label, target.url, timeout);
        }));
        for (const auto& url : target.fallbacks) {
            mine.push_back(std::async(std::launch::async, [label = target.label, url, timeout] {
                return probe::check_reachable(label, url, timeout);
            }));
        }
    }
    std::vector<CheckedSource> rows;
    for (auto& pending : probes) {
        std::vector<probe::Reachability> mirrors;
        // Index 0 is the target's main address. If that probe throws, the list stays empty and the
        // row is skipped below; a fallback that throws is merely missing from the list.
        for (std::size_t at = 0; at < pending.size(); ++at) {
            try {
                mirrors.push_back(pending[at].get());
            } catch (...) {
                // A probe that broke down is left out; the others still count.
                if (at == 0) break;
            }
        }
        if (mirrors.empty()) continue;
        CheckedSource source{mirrors.front(), {}};
        // With results unreachable, reachable, reachable, the second becomes the row; with none
        // reachable, the first stays.
        for (const auto& mirror : mirrors) {
            if (mirror.reachable) {
                source.row = mirror;
                break;
            }
        }
        // Moved only after the row was copied out of the list. The test counts the probes started,
        // so a target with fallbacks lists its main address even if each fallback threw.
        if (pending.size() > 1) source.mirrors = std::move(mirrors);
        rows.push_back(std::move(source));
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

namespace app {

Json to_json(const CheckedSource& source) {
    Json json = to_json(source.row);
    if (!source.mirrors.empty()) {
        Json mirrors = Json::array();
        for (const auto& mirror : source.mirrors) {
            Json one = to_json(mirror);
            // The label is the same as the row's, so it is not repeated for each mirror.
            one.erase("label");
            mirrors.push_back(std::move(one));
        }
        json["mirrors"] = std::move(mirrors);
    }
    return json;
}

}  // namespace app
