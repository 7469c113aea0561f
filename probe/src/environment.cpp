#include "probe/environment.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "common/utf8.hpp"
#include "sys/process.hpp"

namespace probe {
namespace {

/// Runs a program with arguments and returns its standard output when it
/// started and exited with status 0.
std::optional<std::string> output_of_success(std::string_view program, std::string_view arg) {
    auto result = sys::run_captured(sys::Command{.program = std::string(program),
                                                 .args = {std::string(arg)},
                                                 .env = {},
                                                 .time_limit = std::nullopt});
    if (!result || !result->status.success()) {
        return std::nullopt;
    }
    return common::utf8::decode_lossy(result->out);
}

/// A digit buffer as a number; empty or beyond 32 bits gives 0.
std::uint32_t component_value(const std::string& digits) {
    if (digits.empty() || digits.size() > 10) {
        return 0;
    }
    const std::uint64_t value = std::stoull(digits);
    return value > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<std::string> which(std::string_view executable) {
    const auto output = output_of_success("which", executable);
    if (!output) {
        return std::nullopt;
    }
    const std::string_view line = common::utf8::trim(common::utf8::first_line(*output));
    if (line.empty()) {
        return std::nullopt;
    }
    return std::string(line);
}

DepStatus DepStatus::probe(std::string_view name, std::string_view executable) {
    DepStatus status{.name = std::string(name), .installed = false, .version = {}, .path = {}};
    const auto output = output_of_success(executable, "--version");
    if (!output) {
        return status;
    }
    status.installed = true;
    if (const std::string_view version = common::utf8::trim(*output); !version.empty()) {
        status.version = std::string(version);
    }
    status.path = which(executable);
    return status;
}

bool DepStatus::version_at_least(const common::Semver& wanted) const {
    if (!version) {
        return false;
    }
    const auto parsed = parse_semver(*version);
    return parsed && *parsed >= wanted;
}

Environment Environment::detect() {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> programs{{
        {"Node.js", "node"},
        {"npm", "npm"},
        {"Python", "python3"},
        {"Git", "git"},
    }};
    Environment environment;
    for (const auto& [name, executable] : programs) {
        environment.deps.push_back(DepStatus::probe(name, executable));
    }
    return environment;
}

std::optional<common::Semver> parse_semver(std::string_view text) {
    text = common::utf8::trim(text);
    while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) {
        text.remove_prefix(1);
    }
    std::array<std::uint32_t, 3> components{};
    std::size_t index = 0;
    std::string digits;
    bool saw_digit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits.push_back(c);
            saw_digit = true;
        } else if (c == '.') {
            components[index] = component_value(digits);
            digits.clear();
            if (index == 2) {
                break;
            }
            ++index;
        } else {
            break;
        }
    }
    // A trailing number without a dot after it ("22", "1.2.3") still counts,
    // unless all three components are already stored.
    if (!digits.empty() && index < 3) {
        components[index] = component_value(digits);
    }
    if (!saw_digit) {
        return std::nullopt;
    }
    return common::Semver{components[0], components[1], components[2]};
}

}  // namespace probe
