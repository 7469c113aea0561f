/*
 * Pins two URL decisions, where the view may navigate and which links open in the browser, by
 * passing plain strings to each and comparing the yes or no.
 */
#include "shell/navigation.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(NavigationTest, TheViewStaysOnTheAppScheme) {
    const std::pair<const char*, bool> cases[] = {
        {"harbix://app/index.html", true},
        {"harbix://app/assets/x.js", true},
        {"about:blank", true},
        {"harbix://other/index.html", false},
        {"harbix://app", false},
        {"harbix://application/index.html", false},
        {"harbix://app.evil/index.html", false},
        {"https://example.invalid/", false},
        {"http://127.0.0.1:8080/", false},
        {"file:///etc/passwd", false},
        {"about:srcdoc", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>1</script>", false},
    };
    for (const auto& [url, allowed] : cases) {
        EXPECT_EQ(navigation_allowed(url), allowed) << url;
    }
}

TEST(NavigationTest, OnlyWebLinksOpenInTheBrowser) {
    EXPECT_TRUE(opens_in_browser("https://example.invalid/x"));
    EXPECT_TRUE(opens_in_browser("http://127.0.0.1/"));
    EXPECT_FALSE(opens_in_browser("file:///etc/passwd"));
    EXPECT_FALSE(opens_in_browser("feishu://x"));
    EXPECT_FALSE(opens_in_browser("javascript:alert(1)"));
    // The scheme is matched in lower case only, so this spelling is not taken for a web link.
    EXPECT_FALSE(opens_in_browser("HTTPS://example.invalid/"));
    EXPECT_FALSE(opens_in_browser("harbix://app/index.html"));
}

}  // namespace
}  // namespace app
