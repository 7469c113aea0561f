#include <gtest/gtest.h>

#include "shell/gtk/page_script_gtk.hpp"

namespace app::gtk {
namespace {

TEST(PageScriptTest, TheViewStaysOnTheAppScheme) {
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

TEST(PageScriptTest, OnlyWebLinksOpenInTheBrowser) {
    EXPECT_TRUE(opens_in_browser("https://example.invalid/x"));
    EXPECT_TRUE(opens_in_browser("http://127.0.0.1/"));
    EXPECT_FALSE(opens_in_browser("file:///etc/passwd"));
    EXPECT_FALSE(opens_in_browser("feishu://x"));
    EXPECT_FALSE(opens_in_browser("javascript:alert(1)"));
}

TEST(PageScriptTest, ThePageCarriesItsPolicyFirstInItsHead) {
    const auto page = page_with_policy("<!doctype html><html><head><title>t</title></head></html>");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                         std::string(page_policy) + "\"><title>t</title></head></html>");
    EXPECT_EQ(page_policy.find("frame-ancestors"), std::string_view::npos);  // not allowed in a <meta>
    EXPECT_NE(content_security_policy.find("frame-ancestors 'none'"), std::string::npos);
    EXPECT_FALSE(page_with_policy("<html><body></body></html>").has_value());
}

}  // namespace
}  // namespace app::gtk
