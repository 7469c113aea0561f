#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <vector>

#include "sys/http.hpp"
#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t limit = 64 * 1024;
constexpr std::size_t piece = 4096;

/// Serves bodies of every size, with and without a Content-Length, and one
/// that never ends; counts what the endless one has handed out.
class SizedServer {
public:
    SizedServer() {
        auto& http = m_server.http();
        http.Get(R"(/announced/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string(std::stoul(req.matches[1].str()), 'a'), "text/plain");
        });
        http.Get(R"(/chunked/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const std::size_t size = std::stoul(req.matches[1].str());
            res.set_chunked_content_provider("text/plain", [size](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                const std::string text(std::min(piece, size - offset), 'a');
                return sink.write(text.data(), text.size());
            });
        });
        http.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](std::size_t, httplib::DataSink& sink) {
                const std::string text(piece, 'a');
                m_endless_sent += text.size();
                return sink.write(text.data(), text.size());
            });
        });
    }

    [[nodiscard]] std::string url(const std::string& path) const { return m_server.url(path); }
    [[nodiscard]] std::uint64_t endless_sent() const { return m_endless_sent.load(); }

private:
    std::atomic<std::uint64_t> m_endless_sent{0};
    testsupport::LocalServer m_server;
};

/// Keeps the machine's proxy variables away from these requests for one test.
class NoProxyVariables {
public:
    NoProxyVariables() {
        for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
            if (const char* value = ::getenv(name)) {
                m_saved.emplace_back(name, value);
            }
            ::unsetenv(name);
        }
    }
    ~NoProxyVariables() {
        for (const auto& [name, value] : m_saved) {
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    NoProxyVariables(const NoProxyVariables&) = delete;
    NoProxyVariables& operator=(const NoProxyVariables&) = delete;

private:
    std::vector<std::pair<std::string, std::string>> m_saved;
};

sys::HttpRequest limited(std::string url) {
    sys::HttpRequest request;
    request.url = std::move(url);
    request.time_limit = 60s;
    request.max_body = limit;
    return request;
}

/// Both ways of taking a body: kept whole, or streamed to a sink.
struct Taken {
    sys::HttpResponse response;
    std::uint64_t streamed = 0;
};

Taken take(const sys::HttpRequest& request, bool streamed) {
    Taken taken;
    if (!streamed) {
        taken.response = sys::http_get(request);
        return taken;
    }
    taken.response = sys::http_download(request, [&](std::string_view data, std::optional<std::uint64_t>) {
        taken.streamed += data.size();
        return true;
    });
    return taken;
}

TEST(HttpLimit, BodiesUpToTheLimitArriveLongerOnesStopTheTransfer) {
    const NoProxyVariables no_proxy;
    SizedServer server;
    struct Case {
        std::string path;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"/announced/" + std::to_string(limit), true},
        {"/chunked/" + std::to_string(limit), true},
        {"/announced/" + std::to_string(limit + 1), false},
        {"/chunked/" + std::to_string(limit + 1), false},
        {"/chunked/" + std::to_string(100 * limit), false},
    };
    for (const bool streamed : {false, true}) {
        for (const auto& c : cases) {
            const auto taken = take(limited(server.url(c.path)), streamed);
            const auto& response = taken.response;
            const std::string name = c.path + (streamed ? " streamed" : " kept");
            if (c.fits) {
                ASSERT_TRUE(response.completed()) << name << ": " << response.failure->description;
                EXPECT_EQ(streamed ? taken.streamed : response.body.size(), limit) << name;
            } else {
                ASSERT_FALSE(response.completed()) << name;
                EXPECT_EQ(response.failure->kind, sys::HttpFailure::Kind::too_large) << name;
                EXPECT_TRUE(response.body.empty()) << name;
                EXPECT_LE(taken.streamed, limit) << name;
            }
        }
    }
}

TEST(HttpLimit, AnEndlessBodyIsCutOffAtTheLimit) {
    const NoProxyVariables no_proxy;
    SizedServer server;
    const auto response = sys::http_get(limited(server.url("/endless")));
    ASSERT_FALSE(response.completed());
    EXPECT_EQ(response.failure->kind, sys::HttpFailure::Kind::too_large);
    // What the server could push into the socket buffers before the client
    // hung up, no more: the transfer stopped, it did not run into its time limit.
    EXPECT_LT(server.endless_sent(), 64 * 1024 * 1024u);
}

TEST(HttpLimit, OnlyWebAddressesAreFetched) {
    for (const char* url : {"file:///etc/hostname", "file:/etc/hostname", "ftp://127.0.0.1:9/x", "dict://127.0.0.1:9/"}) {
        sys::HttpRequest request;
        request.url = url;
        request.time_limit = 5s;
        const auto response = sys::http_get(request);
        ASSERT_FALSE(response.completed()) << url;
        EXPECT_EQ(response.failure->kind, sys::HttpFailure::Kind::transfer) << url;
        EXPECT_TRUE(response.body.empty()) << url;
    }
}

}  // namespace
