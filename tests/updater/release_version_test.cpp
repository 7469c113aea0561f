#include "updater/release_version.hpp"

#include <gtest/gtest.h>

namespace {

using app::updater::parse_release_version;

TEST(ReleaseVersion, OrdersBySemanticVersionPrecedence) {
    // Each version is lower than the next one.
    const char* ascending[] = {"0.1.9",      "0.1.16",      "0.2.0-alpha", "0.2.0-alpha.1", "0.2.0-alpha.beta",
                               "0.2.0-beta", "0.2.0-beta.2", "0.2.0-beta.11", "0.2.0-rc.1",    "0.2.0",
                               "1.0.0",      "10.0.0"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        const auto lower = parse_release_version(ascending[i]);
        const auto higher = parse_release_version(ascending[i + 1]);
        ASSERT_TRUE(lower && higher) << ascending[i] << " " << ascending[i + 1];
        EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_GT(*higher, *lower);
    }
    EXPECT_EQ(*parse_release_version("v1.2.3+build.7"), *parse_release_version("1.2.3"));
    EXPECT_EQ(parse_release_version("v1.2.3")->text, "1.2.3");
}

TEST(ReleaseVersion, RefusesWhatIsNoSemanticVersion) {
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3-a..b", "1.2.3+",
                             " 1.2.3", "1.2.3 ", "1.2.x", "-1.2.3", "18446744073709551616.0.0", "1.2.3-a_b"}) {
        EXPECT_FALSE(parse_release_version(text)) << '"' << text << '"';
    }
    EXPECT_FALSE(parse_release_version("1.2.3-" + std::string(300, 'a')));
}

}  // namespace
