// Built with a libcurl file name that does not exist: a machine without the
// library gets a request that fails as "not started", never a crash.
#include <gtest/gtest.h>

#include "sys/http.hpp"

namespace {

TEST(HttpWithoutCurl, RequestsFailAsNotStartedWithTheLoadersReason) {
    sys::HttpRequest request;
    request.url = "http://127.0.0.1:9/";
    for (int attempt = 0; attempt < 2; ++attempt) {  // the second finds the same answer
        const auto response = sys::http_get(request);
        ASSERT_TRUE(response.failure.has_value());
        EXPECT_EQ(response.failure->kind, sys::HttpFailure::Kind::not_started);
        EXPECT_NE(response.failure->description.find("libharbix-no-such-curl.so"), std::string::npos)
            << response.failure->description;
        EXPECT_EQ(response.status, "000");
    }
}

}  // namespace
