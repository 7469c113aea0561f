#include "detection/mirror_updates.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "detection/npm_packument.hpp"
#include "detection/npm_platform.hpp"
#include "engine/node_requirements.hpp"
#include "sys/http.hpp"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

/// npm's own Accept header: the abbreviated document, which is all an
/// install reads, is much smaller than the full one; a mirror without it
/// answers the full document.
constexpr std::string_view accept_header =
    "Accept: application/vnd.npm.install-v1+json; q=1.0, application/json; q=0.8, */*";

/// What the mirror said of one package: the release an update would
/// install, if any may be offered; `answered` false when it said nothing usable.
struct Finding {
    bool answered = false;
    std::optional<std::string> installable;
    Clock::time_point at;
};

std::mutex findings_mutex;
std::map<std::pair<std::string, std::string>, Finding> findings;

/// The package's metadata document, read with the time left and the size limit.
std::optional<Packument> fetch_packument(const std::string& registry, std::string_view package,
                                         Clock::time_point deadline, const MirrorCheckLimits& limits) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return std::nullopt;
    }
    std::string name(package);
    // npm asks for a scoped name with its slash escaped; mirrors serve that form.
    if (const auto slash = name.find('/'); slash != std::string::npos) {
        name.replace(slash, 1, "%2f");
    }
    sys::HttpRequest request;
    request.url = registry + "/" + name;
    request.time_limit = left;
    request.headers = {std::string(accept_header)};
    request.max_body = limits.max_body;
    const auto response = sys::http_get(request);
    if (!response.completed() || response.status != "200") {
        return std::nullopt;
    }
    return read_packument(response.body);
}

/// "npm:@openai/codex@0.177.3-linux-x64" -> ("@openai/codex", "0.177.3-linux-x64");
/// a plain version asks for `name` itself at that version.
std::optional<std::pair<std::string, std::string>> dependency_target(const std::string& name,
                                                                     const std::string& wanted_version) {
    constexpr std::string_view alias = "npm:";
    if (!wanted_version.starts_with(alias)) {
        return std::pair{name, wanted_version};
    }
    const std::string_view target = std::string_view(wanted_version).substr(alias.size());
    const auto at = target.rfind('@');
    if (at == std::string_view::npos || at == 0) {
        return std::nullopt;
    }
    return std::pair{std::string(target.substr(0, at)), std::string(target.substr(at + 1))};
}

/// The release the mirror offers for `package`: its latest, unless that
/// release names platform packages and this machine's is not on the mirror.
Finding ask_mirror(const std::string& registry, std::string_view package, const MirrorCheckLimits& limits) {
    const auto deadline = Clock::now() + limits.time_limit;
    Finding finding{.answered = false, .installable = std::nullopt, .at = Clock::now()};
    const auto document = fetch_packument(registry, package, deadline, limits);
    if (!document || !document->latest || !engine::release_version(*document->latest)) {
        return finding;
    }
    const std::string& latest = *document->latest;
    const auto deps = document->optional_dependencies.find(latest);
    const std::string prefix = std::string(package) + "-";
    bool platform_packages = false;
    if (deps != document->optional_dependencies.end()) {
        for (const auto& [name, entry] : deps->second) {
            platform_packages = platform_packages || name.starts_with(prefix);
        }
    }
    if (platform_packages) {
        const std::string wanted = prefix + npm_platform_key();
        const auto entry = deps->second.find(wanted);
        const auto target = entry == deps->second.end() ? std::nullopt : dependency_target(wanted, entry->second);
        if (!target) {
            // The release is not built for this machine: nothing to offer.
            finding.answered = true;
            return finding;
        }
        const auto& [name, version] = *target;
        std::optional<Packument> platform_document;
        if (name == package) {
            platform_document = document;
        } else {
            platform_document = fetch_packument(registry, name, deadline, limits);
            if (!platform_document) {
                return finding;
            }
        }
        finding.answered = true;
        if (platform_document->versions.contains(version)) {
            finding.installable = latest;
        }
        return finding;
    }
    finding.answered = true;
    finding.installable = latest;
    return finding;
}

}  // namespace

std::optional<std::string> mirror_update(const std::string& registry, engine::Tool tool, std::string_view installed,
                                         const MirrorCheckLimits& limits) {
    const auto requirement = engine::node_requirement(tool);
    if (!requirement || registry.empty()) {
        return std::nullopt;
    }
    const auto key = std::pair{registry, std::string(requirement->package)};
    std::optional<Finding> kept;
    {
        std::lock_guard lock(findings_mutex);
        if (const auto found = findings.find(key); found != findings.end()) {
            const auto keep = found->second.answered ? limits.keep : limits.keep_failure;
            if (Clock::now() - found->second.at < keep) {
                kept = found->second;
            }
        }
    }
    if (!kept) {
        kept = ask_mirror(registry, requirement->package, limits);
        std::lock_guard lock(findings_mutex);
        findings[key] = *kept;
    }
    if (kept->installable && newer_release(installed, *kept->installable)) {
        return kept->installable;
    }
    return std::nullopt;
}

void forget_mirror_findings() {
    std::lock_guard lock(findings_mutex);
    findings.clear();
}

}  // namespace app
