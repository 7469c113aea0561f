#include <gtest/gtest.h>

#include "shell/gtk/scheme_gtk.hpp"

namespace app::gtk {
namespace {

TEST(SchemeTest, ThePageCarriesItsPolicyFirstInItsHead) {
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
