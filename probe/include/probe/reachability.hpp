#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace probe {

/// Whether one download source answered, and how fast.
struct Reachability {
    std::string label;
    std::string url;
    bool reachable = false;
    /// Milliseconds the probe took; only when reachable.
    std::optional<std::uint64_t> latency_ms;

    friend bool operator==(const Reachability&, const Reachability&) = default;
};

/// Fetches `url` once with a plain GET under a limit of `timeout` in whole
/// seconds (at least one), following no redirect and dropping the body. The
/// source is reachable when the request completed with a status of the 2xx or
/// 3xx class. Blocks until the probe is over; never fails.
[[nodiscard]] Reachability check_reachable(std::string label, std::string url, std::chrono::milliseconds timeout);

}  // namespace probe
