#include "engine/relay_address.hpp"

#include <gtest/gtest.h>

namespace {

const std::string nothing_given = "请先填入中转站地址。";
const std::string other_scheme = "中转站地址只能用 http:// 或 https:// 开头。";
const std::string malformed = "这个中转站地址看起来不对,请检查一下。";

struct Case {
    std::string address;
    std::string expected;  // the root, or the sentence of a refusal
    bool refused = false;
};

TEST(RelayRoot, GivesOneRootForEveryWayOfWritingTheAddress) {
    const std::vector<Case> cases = {
        {"https://r.example.com/v1", "https://r.example.com"},
        {"https://r.example.com/", "https://r.example.com"},
        {" r.example.com ", "https://r.example.com"},
        {"https://r.example.com", "https://r.example.com"},
        {"https://r.example.com/v1/", "https://r.example.com"},
        {"https://r.example.com//v1//", "https://r.example.com"},
        {"127.0.0.1:28434/api", "https://127.0.0.1:28434/api"},
        {"http://h/v1/v1", "http://h/v1"},
        {"http://127.0.0.1:18080/v1", "http://127.0.0.1:18080"},
        {"https://r.example/anthropic/", "https://r.example/anthropic"},
        {"https://r.example/api/v1", "https://r.example/api"},
        // Only "/v1" exactly, and only in the path.
        {"https://r.example/V1", "https://r.example/V1"},
        {"https://r.example/xv1", "https://r.example/xv1"},
        {"https://v1", "https://v1"},
        {"https://v1/", "https://v1"},
        // The scheme is kept as written; any letter case of http(s) is one.
        {"HTTPS://R.example/v1", "HTTPS://R.example"},
        {"Http://h", "Http://h"},
        // Unicode white space at the ends: ideographic space, no-break space, line breaks.
        {"\u3000https://r.example/v1\u00a0\r\n", "https://r.example"},
        {"\thttp://[::1]:8080/v1", "http://[::1]:8080"},
        {"user@r.example:8443", "https://user@r.example:8443"},
        // Not a scheme: "https://" goes in front, so it is never read as a file address.
        {"FILE:/etc/passwd", "https://FILE:/etc/passwd"},
        {"localhost:3000", "https://localhost:3000"},
    };
    for (const auto& c : cases) {
        const auto root = engine::relay_root(c.address);
        ASSERT_TRUE(root.has_value()) << c.address << ": " << root.error();
        EXPECT_EQ(*root, c.expected) << c.address;
    }
}

TEST(RelayRoot, RefusesWhatNoRelayCanBeWithAPlainSentence) {
    const std::vector<Case> cases = {
        {"", nothing_given},
        {"  \t\u3000\n", nothing_given},
        {"ftp://r.example", other_scheme},
        {"file:///etc/passwd", other_scheme},
        {"FILE:///etc/passwd", other_scheme},
        {"ws://r.example/v1", other_scheme},
        {"ftp://a b", other_scheme},
        {"https://", malformed},
        {"https:///v1", malformed},
        {"http://:8080/v1", malformed},
        {"https://user@/x", malformed},
        {"https://?x=1", malformed},
        {"https://[", malformed},
        {"https://r.example/a b", malformed},
        {"my relay.example", malformed},
        {"https://r.example\u3000/v1", malformed},
        {"https://r.example/\xff", malformed},
    };
    for (const auto& c : cases) {
        const auto root = engine::relay_root(c.address);
        ASSERT_FALSE(root.has_value()) << c.address << " gave " << *root;
        EXPECT_EQ(root.error(), c.expected) << c.address;
    }
}

// The window shows the root in the address field; sent again, it stays the
// same (except after a doubled "/v1", of which each pass drops one).
TEST(RelayRoot, IsItsOwnRoot) {
    for (const char* address : {"r.example.com/v1/", " HTTP://h// ", "127.0.0.1:28434/api"}) {
        const auto root = engine::relay_root(address);
        ASSERT_TRUE(root.has_value()) << address;
        EXPECT_EQ(engine::relay_root(*root).value(), *root) << address;
    }
}

}  // namespace

TEST(RelayId, NamesTheRelayByItsHost) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://r.example.com", "r-example-com"},
        {"HTTPS://API.Relay.example:8443/x/y", "api-relay-example-8443"},
        {"http://127.0.0.1:18080", "127-0-0-1-18080"},
        {"http://[::1]:8080", "1-8080"},
        {"https://user:pw@r.example", "r-example"},
        {"https://中转.example", "example"},
        {"https://--", "relay"},
        {"https://" + std::string(100, 'a') + ".x", std::string(63, 'a')},
        {"https://" + std::string(62, 'a') + ".x", std::string(62, 'a')},
    };
    for (const auto& [root, id] : cases) EXPECT_EQ(engine::relay_id(root), id) << root;
}
