/*
 * Checks the two URL decisions of the GTK shell on plain strings, without a web view: where the
 * view itself may navigate, and which links go to the browser.
 */
#include <gtest/gtest.h>

#include "shell/gtk/navigation_gtk.hpp"

namespace app::gtk {
namespace {

TEST(NavigationTest, TheViewStaysOnTheAppScheme) {
    const std::pair<const char*, bool> cases[] = {
        {"harbix://app/index.html", true},
        {"harbix://app/assets/x.js", true},
        {"about:blank", true},
        {"harbix://other/index.html", false},
        {"harbix://app", false},
        {"https://example.invalid/", false},
        {"http://127.0.0.1:8080/", false},
        {"file:///etc/passwd", false},
        {"about:srcdoc", false},
    };
    for (const auto& [uri, allowed] : cases) {
        EXPECT_EQ(navigation_allowed(uri), allowed) << uri;
    }
}

TEST(NavigationTest, OnlyWebLinksOpenInTheBrowser) {
    EXPECT_TRUE(opens_in_browser("https://example.invalid/x"));
    EXPECT_TRUE(opens_in_browser("http://127.0.0.1/"));
    EXPECT_FALSE(opens_in_browser("file:///etc/passwd"));
    EXPECT_FALSE(opens_in_browser("feishu://x"));
    EXPECT_FALSE(opens_in_browser("javascript:alert(1)"));
}

}  // namespace
}  // namespace app::gtk
