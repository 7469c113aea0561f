#include "probe/reachability.hpp"

#include <gtest/gtest.h>

#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

TEST(CheckReachable, OnlySuccessAndRedirectStatusesCount) {
    testsupport::LocalServer server;
    server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "text/plain"); });
    server.http().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
        res.status = 301;
        res.set_header("Location", "http://127.0.0.1:1/");
    });
    server.http().Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
    testsupport::SilentListener silent;
    const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/";

    struct Case {
        std::string url;
        bool reachable;
    };
    const Case cases[] = {
        {server.url("/ok"), true},
        {server.url("/moved"), true},  // not followed: its target is a dead port
        {server.url("/missing"), false},
        {server.url("/broken"), false},
        {refused, false},
        {silent.url("/"), false},  // limit reached
        {"", false},
    };
    for (const auto& c : cases) {
        const auto row = probe::check_reachable("源", c.url, 1s);
        EXPECT_EQ(row.label, "源");
        EXPECT_EQ(row.url, c.url);
        EXPECT_EQ(row.reachable, c.reachable) << c.url;
        EXPECT_EQ(row.latency_ms.has_value(), c.reachable) << c.url;
    }
}

TEST(CheckReachable, LatencyCoversTheWholeProbe) {
    testsupport::LocalServer server;
    server.http().Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(300ms);
        res.set_content("late", "text/plain");
    });
    const auto row = probe::check_reachable("慢", server.url("/slow"), 4s);
    ASSERT_TRUE(row.reachable);
    EXPECT_GE(*row.latency_ms, 300u);
}

}  // namespace
