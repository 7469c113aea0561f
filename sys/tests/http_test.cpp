#include "sys/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "testsupport/local_server.hpp"
#include "testsupport/proxy_process.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::LocalServer;

/// A request with the fields the tests vary; the rest keep their defaults.
sys::HttpRequest request(std::string url, std::chrono::milliseconds limit = 10s) {
    sys::HttpRequest r;
    r.url = std::move(url);
    r.time_limit = limit;
    return r;
}

sys::HttpRequest with_proxy(sys::HttpRequest r, std::string proxy) {
    r.proxy = std::move(proxy);
    return r;
}

sys::HttpRequest with_header(sys::HttpRequest r, std::string line) {
    r.headers.push_back(std::move(line));
    return r;
}

using testsupport::ScopedEnv;

/// No proxy variable of the machine may steer these tests.
void clear_proxy_environment(ScopedEnv& env) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
        env.set(name, std::nullopt);
    }
}

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        clear_proxy_environment(env);
        server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        server.http().Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "/ok");
            res.set_content("moved away", "text/plain");
        });
        server.http().Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            seen_remote = req.remote_addr;
            seen_via = req.get_header_value("Via");
            res.set_content(req.get_header_value("Authorization") + "|" + req.get_header_value("User-Agent"),
                            "text/plain");
        });
        server.http().Get("/file", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(payload, "application/octet-stream");
        });
        server.http().Get("/chunked", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink& sink) {
                sink.write(payload.data(), payload.size());
                sink.done();
                return true;
            });
        });
    }

    const std::string payload = std::string(300000, 'x');
    ScopedEnv env;
    LocalServer server;
    std::mutex mutex;
    std::string seen_remote;
    std::string seen_via;
};

struct StatusCase {
    const char* path;
    const char* status;
    const char* body;
};

TEST_F(HttpTest, AnswersEveryStatusWithoutFollowingRedirects) {
    const StatusCase cases[] = {
        {"/ok", "200", "hello"},
        {"/moved", "301", "moved away"},
        {"/missing", "404", ""},
    };
    for (const auto& c : cases) {
        const auto response = sys::http_get(request(server.url(c.path)));
        EXPECT_TRUE(response.completed()) << c.path;
        EXPECT_EQ(response.status, c.status) << c.path;
        if (c.body[0] != '\0') {
            EXPECT_EQ(response.body, c.body) << c.path;
        }
    }
}

TEST_F(HttpTest, DropsTheBodyWhenAskedTo) {
    const auto response = sys::http_get([&] {
        auto r = request(server.url("/ok"));
        r.keep_body = false;
        return r;
    }());
    EXPECT_TRUE(response.completed());
    EXPECT_EQ(response.status, "200");
    EXPECT_EQ(response.body, "");
}

TEST_F(HttpTest, RefusedConnectionHasNoStatus) {
    const auto response = sys::http_get(request("http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/"));
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.status, "000");
    EXPECT_EQ(response.failure->kind, sys::HttpFailure::Kind::transfer);
    EXPECT_EQ(response.failure->code, 7);  // curl's "couldn't connect"
}

TEST_F(HttpTest, SilentServerRunsIntoTheTimeLimit) {
    testsupport::SilentListener silent;
    const auto response = sys::http_get(request(silent.url("/"), 1s));
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.status, "000");
    EXPECT_EQ(response.failure->code, 28);  // curl's "operation timed out"
}

TEST_F(HttpTest, CancelStopsTheTransfer) {
    testsupport::SilentListener silent;
    const std::atomic<bool> cancel{true};
    const auto response = sys::http_get([&] {
        auto r = request(silent.url("/"), 60s);
        r.cancel = &cancel;
        return r;
    }());
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.failure->code, 42);  // curl's "aborted by callback"
}

TEST_F(HttpTest, SendsHeadersAndNamesItselfLikeCurl) {
    const auto response =
        sys::http_get(with_header(request(server.url("/echo")), "Authorization: Bearer k-1"));
    EXPECT_EQ(response.status, "200");
    EXPECT_TRUE(response.body.starts_with("Bearer k-1|curl/")) << response.body;
}

TEST_F(HttpTest, RefusesHeaderLinesWithLineBreaks) {
    const auto response = sys::http_get(
        with_header(request(server.url("/echo")), "Authorization: Bearer k\r\nX-Other: 1"));
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.status, "000");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_remote, "");  // nothing was sent
}

TEST_F(HttpTest, GoesThroughAnExplicitHttpProxy) {
    auto proxy = testsupport::ProxyProcess::tinyproxy(testsupport::unused_port());
    const auto through = "http://127.0.0.1:" + std::to_string(proxy.port());
    const auto response = sys::http_get(with_proxy(request(server.url("/echo")), through));
    EXPECT_EQ(response.status, "200");
    std::lock_guard lock(mutex);
    EXPECT_NE(seen_via.find("tinyproxy"), std::string::npos) << seen_via;
}

TEST_F(HttpTest, GoesThroughAnExplicitSocksProxy) {
    auto proxy = testsupport::ProxyProcess::microsocks(testsupport::unused_port(), "127.0.0.2");
    const auto through = "socks5://127.0.0.1:" + std::to_string(proxy.port());
    const auto response = sys::http_get(with_proxy(request(server.url("/echo")), through));
    EXPECT_EQ(response.status, "200");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_remote, "127.0.0.2");
}

struct EnvCase {
    std::vector<std::pair<const char*, std::string>> vars;
    bool through_proxy;
};

TEST_F(HttpTest, ReadsProxyVariablesTheWayCurlDoes) {
    auto proxy = testsupport::ProxyProcess::tinyproxy(testsupport::unused_port());
    const auto address = "http://127.0.0.1:" + std::to_string(proxy.port());
    const std::vector<EnvCase> cases = {
        {{{"http_proxy", address}}, true},
        // curl ignores the capitalised form for http:// addresses.
        {{{"HTTP_PROXY", address}}, false},
        {{{"ALL_PROXY", address}}, true},
        {{{"all_proxy", address}}, true},
        {{{"http_proxy", address}, {"NO_PROXY", "127.0.0.1"}}, false},
        {{{"http_proxy", address}, {"no_proxy", "*"}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ScopedEnv local;
        for (const auto& [name, value] : cases[i].vars) {
            local.set(name, value);
        }
        {
            std::lock_guard lock(mutex);
            seen_via.clear();
        }
        const auto response = sys::http_get(request(server.url("/echo")));
        EXPECT_EQ(response.status, "200") << "case " << i;
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen_via.find("tinyproxy") != std::string::npos, cases[i].through_proxy) << "case " << i;
    }
    // An explicit proxy still yields to NO_PROXY, as curl's -x does.
    ScopedEnv local;
    local.set("NO_PROXY", "127.0.0.1");
    {
        std::lock_guard lock(mutex);
        seen_via.clear();
    }
    EXPECT_EQ(sys::http_get(with_proxy(request(server.url("/echo")), address)).status, "200");
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_via, "");
}

TEST_F(HttpTest, StreamsPiecesWithTheAnnouncedTotal) {
    struct Case {
        const char* path;
        std::optional<std::uint64_t> total;
    };
    for (const Case c : {Case{"/file", payload.size()}, Case{"/chunked", std::nullopt}}) {
        std::string received;
        int pieces = 0;
        const auto response = sys::http_download(
            request(server.url(c.path)),
            [&](std::string_view piece, std::optional<std::uint64_t> total) {
                EXPECT_EQ(total, c.total) << c.path;
                received.append(piece);
                ++pieces;
                return true;
            });
        EXPECT_TRUE(response.completed()) << c.path;
        EXPECT_EQ(response.status, "200");
        EXPECT_EQ(response.body, "");
        EXPECT_EQ(received, payload) << c.path;
        EXPECT_GT(pieces, 1) << c.path;
    }
}

TEST_F(HttpTest, SinkCanStopOrFailTheDownload) {
    const auto stopped = sys::http_download(request(server.url("/file")),
                                            [](std::string_view, std::optional<std::uint64_t>) { return false; });
    ASSERT_FALSE(stopped.completed());
    EXPECT_EQ(stopped.failure->code, 23);  // curl's "write error"
    EXPECT_THROW((void)sys::http_download(request(server.url("/file")),
                                          [](std::string_view, std::optional<std::uint64_t>) -> bool {
                                              throw std::runtime_error("disk full");
                                          }),
                 std::runtime_error);
}

}  // namespace

namespace {

TEST_F(HttpTest, HttpsOnlyRefusesOtherSchemesWithoutConnecting) {
    auto r = request(server.url("/echo"));
    r.https_only = true;
    const auto response = sys::http_get(r);
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.failure->code, 1);  // curl's "unsupported protocol"
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen_remote, "") << "nothing reached the server";
}

TEST_F(HttpTest, SinkOnlySuccessKeepsErrorBodiesAway) {
    for (const char* path : {"/moved", "/missing"}) {
        auto r = request(server.url(path));
        r.sink_only_success = true;
        std::string received;
        const auto response = sys::http_download(r, [&](std::string_view piece, std::optional<std::uint64_t>) {
            received.append(piece);
            return true;
        });
        EXPECT_TRUE(response.completed()) << path;
        EXPECT_EQ(received, "") << path;
    }
}

TEST_F(HttpTest, StallLimitEndsATransferThatMovesNothing) {
    testsupport::SilentListener silent;
    auto r = request(silent.url("/"), 60s);
    r.stall_limit = 1s;
    const auto started = std::chrono::steady_clock::now();
    const auto response = sys::http_get(r);
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.failure->code, 28);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

}  // namespace

namespace {

TEST(HttpPost, SendsTheBodyWholeAndStreamsTheAnswer) {
    ScopedEnv env;
    clear_proxy_environment(env);
    testsupport::LocalServer server;
    std::string seen_method;
    std::string seen_body;
    std::string seen_type;
    server.http().Post("/v1/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seen_method = req.method;
        seen_body = req.body;
        seen_type = req.get_header_value("Content-Type");
        res.set_content("got " + std::to_string(req.body.size()), "text/plain");
    });
    auto r = with_header(request(server.url() + "/v1/echo"), "Content-Type: application/json");
    r.post_body = std::string("{\"a\":\"\0b\"}", 10);
    std::string streamed;
    const auto response =
        sys::http_download(r, [&](std::string_view piece, std::optional<std::uint64_t>) {
            streamed += piece;
            return true;
        });
    ASSERT_TRUE(response.completed()) << response.failure->description;
    EXPECT_EQ(response.status, "200");
    EXPECT_EQ(streamed, "got 10");
    EXPECT_EQ(seen_method, "POST");
    EXPECT_EQ(seen_body, std::string("{\"a\":\"\0b\"}", 10));
    EXPECT_EQ(seen_type, "application/json");
}

}  // namespace
