#include "network/connectivity.hpp"

#include <atomic>
#include <future>
#include <vector>

#include "network/web_address.hpp"
#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace app::connectivity {
namespace {

Diagnosis direct() { return {true, std::nullopt, "ok", "网络正常,可以直接使用。"}; }

Diagnosis through(std::string proxy) {
    return {false, std::move(proxy), "ok", "已检测到你的加速工具,会自动通过它连接,无需手动设置。"};
}

Diagnosis unreachable() {
    return {false, std::nullopt, "need_vpn",
            "当前网络连不上服务器。你所在的网络可能有限制,请先打开加速工具(VPN),再回到这里重试。"};
}

bool answered(std::string_view url, const std::optional<std::string>& proxy, const std::atomic<bool>* cancel) {
    sys::HttpRequest request;
    request.url = std::string(url);
    request.time_limit = probe_limit;
    request.proxy = proxy;
    request.keep_body = false;
    request.cancel = cancel;
    const auto response = sys::http_get(request);
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        return false;
    }
    // Any status counts, 401 and 5xx included: the question is whether anything answered.
    const auto status = common::utf8::trim(response.status);
    return !status.empty() && status != "000";
}

/// Sets the flag when it goes out of scope, however the scope is left.
struct RaiseOnExit {
    std::atomic<bool>& flag;
    ~RaiseOnExit() { flag.store(true); }
};

/// The first candidate in table order through which the relay answers. All are
/// probed at once; once the answer is known the probes still running are
/// stopped, so the result is that of trying them one after the other.
std::optional<std::string> first_working_proxy(const std::string& url) {
    std::atomic<bool> stop{false};
    std::vector<std::future<bool>> probes;
    probes.reserve(candidate_proxies.size());
    {
        // Declared after the futures: on the way out the probes are stopped
        // first, then the futures' destructors wait for them.
        const RaiseOnExit stop_rest{stop};
        for (const auto candidate : candidate_proxies) {
            probes.push_back(std::async(std::launch::async, [&url, &stop, proxy = std::string(candidate)] {
                return answered(url, proxy, &stop);
            }));
        }
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (probes[i].get()) {
                return std::string(candidate_proxies[i]);
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::string probe_url(std::string_view base_url) {
    while (!base_url.empty() && base_url.back() == '/') {
        base_url.remove_suffix(1);
    }
    return std::string(base_url) + "/v1/models";
}

bool curl_ok(std::string_view url, const std::optional<std::string>& proxy) { return answered(url, proxy, nullptr); }

Diagnosis diagnose(std::string_view base_url) {
    // An address no request can be made to (a NUL would cut it short, and
    // only web addresses are asked) is one the relay cannot be reached at.
    if (base_url.find('\0') != std::string_view::npos || !is_web_address(base_url)) {
        return unreachable();
    }
    const std::string url = probe_url(base_url);
    if (curl_ok(url, std::nullopt)) {
        return direct();
    }
    if (auto proxy = first_working_proxy(url)) {
        return through(std::move(*proxy));
    }
    return unreachable();
}

Diagnosis broken_down() { return {false, std::nullopt, "need_vpn", "检测网络时出了点问题,请重试。"}; }

Json to_json(const Diagnosis& diagnosis) {
    return Json{{"direct_ok", diagnosis.direct_ok},
                {"working_proxy", diagnosis.working_proxy ? Json(*diagnosis.working_proxy) : Json(nullptr)},
                {"status", diagnosis.status},
                {"message", diagnosis.message}};
}

}  // namespace app::connectivity
