#include "network/connectivity.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "app_fixture.hpp"
#include "testsupport/local_server.hpp"
#include "testsupport/picky_server.hpp"
#include "testsupport/private_network.hpp"
#include "testsupport/proxy_process.hpp"

namespace {

using testsupport::ProxyProcess;

const char* const direct_message = "网络正常,可以直接使用。";
const char* const proxy_message = "已检测到你的加速工具,会自动通过它连接,无需手动设置。";
const char* const unreachable_message =
    "当前网络连不上服务器。你所在的网络可能有限制,请先打开加速工具(VPN),再回到这里重试。";

app::Json diagnosis(bool direct_ok, const char* proxy, const char* status, const char* message) {
    return app::Json{{"direct_ok", direct_ok},
                     {"working_proxy", proxy != nullptr ? app::Json(proxy) : app::Json(nullptr)},
                     {"status", status},
                     {"message", message}};
}

/// Every test runs in a network namespace of its own, so the fixed candidate
/// ports are ours alone and nothing of the machine answers on them.
class DiagnoseTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto why = testsupport::enter_private_network();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
            ::unsetenv(name);
        }
    }

    app::Json diagnose(const std::string& base_url) {
        apptest::Harness harness(engine::Settings::defaults());
        auto answer = harness.call("diagnose_connectivity", {{"baseUrl", base_url}});
        EXPECT_TRUE(answer.has_value());
        return answer ? answer.value() : app::Json();
    }

    /// A relay address where nothing answers: connections are refused.
    static std::string dead_relay() { return "http://127.0.0.1:" + std::to_string(testsupport::unused_port()); }
};

TEST_F(DiagnoseTest, RelayThatRefusesTheKeylessProbeIsDirect) {
    testsupport::LocalServer relay;
    std::mutex mutex;
    std::string seen_path;
    relay.http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        seen_path = req.path;
        res.status = req.has_header("Authorization") ? 500 : 401;
    });
    EXPECT_EQ(diagnose(relay.url("///")), diagnosis(true, nullptr, "ok", direct_message));
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_path, "/v1/models");
}

TEST_F(DiagnoseTest, FindsTheHttpProxyOn7890) {
    auto proxy = ProxyProcess::tinyproxy(7890);
    EXPECT_EQ(diagnose(dead_relay()), diagnosis(false, "http://127.0.0.1:7890", "ok", proxy_message));
}

TEST_F(DiagnoseTest, PrefersTheFirstCandidateInTableOrder) {
    auto later = ProxyProcess::tinyproxy(7890);
    auto first = ProxyProcess::tinyproxy(10809);
    EXPECT_EQ(diagnose(dead_relay()), diagnosis(false, "http://127.0.0.1:10809", "ok", proxy_message));
}

TEST_F(DiagnoseTest, FindsASocksProxyWhenOnlyItReachesTheRelay) {
    // The relay hangs up on direct connections; microsocks connects from
    // 127.0.0.2, which the relay answers. On port 1080 the HTTP candidate
    // meets the SOCKS proxy, gets no answer, and the SOCKS candidate wins.
    testsupport::PickyServer relay("127.0.0.2");
    auto socks = ProxyProcess::microsocks(1080, "127.0.0.2");
    EXPECT_EQ(diagnose(relay.url()), diagnosis(false, "socks5://127.0.0.1:1080", "ok", proxy_message));
    EXPECT_EQ(relay.answered(), 1);
}

TEST_F(DiagnoseTest, NothingAnswers) {
    EXPECT_EQ(diagnose(dead_relay()), diagnosis(false, nullptr, "need_vpn", unreachable_message));
    // An empty address names no host: every probe fails.
    EXPECT_EQ(diagnose(""), diagnosis(false, nullptr, "need_vpn", unreachable_message));
}

TEST(CurlOk, AnyAnswerCountsButSilenceDoesNot) {
    testsupport::LocalServer relay;
    relay.http().Get("/v1/models", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    testsupport::SilentListener silent;
    EXPECT_TRUE(app::connectivity::curl_ok(relay.url("/v1/models"), std::nullopt));
    EXPECT_TRUE(app::connectivity::curl_ok(relay.url("/elsewhere"), std::nullopt));
    EXPECT_FALSE(app::connectivity::curl_ok(silent.url("/v1/models"), std::nullopt));
    EXPECT_EQ(app::connectivity::probe_url("https://relay.example//"), "https://relay.example/v1/models");
}

}  // namespace
