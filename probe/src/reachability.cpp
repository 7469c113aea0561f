#include "probe/reachability.hpp"

#include <algorithm>

#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace probe {

Reachability check_reachable(std::string label, std::string url, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    const auto whole_seconds = std::max<std::chrono::seconds::rep>(
        1, std::chrono::duration_cast<std::chrono::seconds>(timeout).count());

    sys::HttpRequest request;
    request.url = url;
    request.time_limit = std::chrono::seconds(whole_seconds);
    request.keep_body = false;
    const auto response = sys::http_get(request);

    const auto status = common::utf8::trim(response.status);
    const bool reachable = response.completed() && !status.empty() && (status[0] == '2' || status[0] == '3');
    Reachability result{std::move(label), std::move(url), reachable, std::nullopt};
    if (reachable) {
        result.latency_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    return result;
}

}  // namespace probe
