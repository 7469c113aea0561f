#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/tool.hpp"

namespace app {

/// How the npm mirror is asked about new releases.
struct MirrorCheckLimits {
    /// One check, every request of it together: a mirror that does not
    /// answer in time offers nothing, and detection goes on without it.
    std::chrono::milliseconds time_limit{4000};
    /// A metadata document longer than this is not read.
    std::uint64_t max_body = 32 * 1024 * 1024;
    /// How long an answer is kept before the mirror is asked again.
    std::chrono::seconds keep{30 * 60};
    /// How long a mirror that did not answer is left alone.
    std::chrono::seconds keep_failure{5 * 60};
};

/// The version an update of `tool` installs from the npm mirror `registry`
/// (its root, no trailing slash): the mirror's `latest`, when that is a plain
/// release newer than `installed` and, where the release names platform
/// packages, the mirror also holds this machine's at the version it names
/// (without it npm leaves a program that does not run). Nothing otherwise,
/// and for Hermes. Never fails; the mirror's findings are kept per registry
/// and package for `limits.keep` (`keep_failure` when it did not answer).
[[nodiscard]] std::optional<std::string> mirror_update(const std::string& registry, engine::Tool tool,
                                                       std::string_view installed,
                                                       const MirrorCheckLimits& limits = {});

/// Forgets every kept finding, so the next check asks the mirror.
void forget_mirror_findings();

}  // namespace app
