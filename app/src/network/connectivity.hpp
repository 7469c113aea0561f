#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace app::connectivity {

/// Whether the relay answered, directly or through a local proxy.
struct Diagnosis {
    bool direct_ok = false;
    std::optional<std::string> working_proxy;
    /// "ok" or "need_vpn".
    std::string status;
    std::string message;

    friend bool operator==(const Diagnosis&, const Diagnosis&) = default;
};

/// The limit of one probe.
inline constexpr std::chrono::seconds probe_limit{8};

/// The local proxies tried when the relay does not answer directly, in the
/// order in which they are preferred.
inline constexpr std::array<std::string_view, 7> candidate_proxies{
    "http://127.0.0.1:10809", "http://127.0.0.1:7890",    "http://127.0.0.1:7897",  "http://127.0.0.1:1080",
    "http://127.0.0.1:8080",  "socks5://127.0.0.1:10808", "socks5://127.0.0.1:1080",
};

/// The base address without trailing "/", followed by "/v1/models".
[[nodiscard]] std::string probe_url(std::string_view base_url);

/// True when an HTTP answer of any status came back from `url`, directly or
/// through `proxy`, within the probe limit. Sends no key. Blocking; never fails.
[[nodiscard]] bool curl_ok(std::string_view url, const std::optional<std::string>& proxy);

/// The relay's reachability: direct when it answers without a proxy, else the
/// first candidate proxy in table order through which it answers, else
/// unreachable. The candidates are probed at the same time, so the worst case
/// takes about two probe limits. An address holding a NUL or naming a scheme
/// other than http or https is unreachable without a probe. Blocking; never fails.
[[nodiscard]] Diagnosis diagnose(std::string_view base_url);

/// The answer when the check itself broke down.
[[nodiscard]] Diagnosis broken_down();

/// {"direct_ok", "working_proxy", "status", "message"}.
[[nodiscard]] Json to_json(const Diagnosis& diagnosis);

}  // namespace app::connectivity
