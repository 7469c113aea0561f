/*
 * Tests which addresses the application's own scheme answers and with what content. The policy's
 * insertion into a page, the origin check and the refusals need no embedded files; the last test
 * compares `serve_app_request` with the raw embedded files and is skipped when there are none.
 */
#include "shell/app_scheme.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(AppSchemeTest, ThePageCarriesItsPolicyFirstInItsHead) {
    const auto page = page_with_policy("<!doctype html><html><head><title>t</title></head></html>");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(*page, "<!doctype html><html><head><meta http-equiv=\"Content-Security-Policy\" content=\"" +
                         std::string(page_policy) + "\"><title>t</title></head></html>");
    // There are two policy texts: the one written into the page lacks this directive, and the full
    // one checked next must have it.
    EXPECT_EQ(page_policy.find("frame-ancestors"), std::string_view::npos);  // not allowed in a <meta>
    EXPECT_NE(content_security_policy.find("frame-ancestors 'none'"), std::string::npos);
    // Without a head element there is no place for the policy, so nothing comes back rather than a
    // page without it.
    EXPECT_FALSE(page_with_policy("<html><body></body></html>").has_value());
}

TEST(AppSchemeTest, OnlyTheAppOriginItself) {
    // Scheme and host must match exactly, case included, and the port must be 0.
    const std::tuple<const char*, const char*, int, bool> cases[] = {
        {"harbix", "app", 0, true},
        {"harbix", "app", 8080, false},
        {"harbix", "application", 0, false},
        {"harbix", "", 0, false},
        {"https", "app", 0, false},
        {"HARBIX", "app", 0, false},
    };
    for (const auto& [scheme, host, port, ours] : cases) {
        EXPECT_EQ(is_app_origin(scheme, host, port), ours) << scheme << "://" << host << ":" << port;
    }
    EXPECT_EQ(app_url("/index.html"), "harbix://app/index.html");
}

TEST(AppSchemeTest, NothingButThePagesFilesOnTheAppOrigin) {
    // Refused before the table is looked at, so this holds in every build.
    const char* refused[] = {
        "harbix://app/shell/bridge.js",       "harbix://app/shell/startup-calls.json",
        "harbix://app",                       "harbix://other/index.html",
        "harbix://application/index.html",    "https://app/index.html",
        "harbix://app/assets/../index.html",  "harbix://app/nope.html",
        "harbix://app/%69ndex.html",          "",
    };
    for (const char* url : refused) {
        EXPECT_FALSE(serve_app_request(url)) << url;
    }
}

TEST(AppSchemeTest, ServesThePageWithItsPolicyAndItsFilesAsTheyAre) {
    if (embedded_files().empty()) GTEST_SKIP() << "a build without the window embeds no interface";
    // A query and a fragment do not change which file is served.
    for (const char* url : {"harbix://app/", "harbix://app/index.html", "harbix://app/index.html?x=1#top"}) {
        const auto page = serve_app_request(url);
        ASSERT_TRUE(page) << url;
        EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
        EXPECT_EQ(page->content, *page_with_policy(serve_embedded("/index.html")->content)) << url;
    }
    for (const EmbeddedFile& file : embedded_files()) {
        // HTML is left out: the policy is inserted into the page, so its bytes differ from the
        // embedded ones.
        if (!served_to_page(file.path) || file.path.ends_with(".html")) continue;
        const auto served = serve_app_request(app_url(file.path));
        ASSERT_TRUE(served) << file.path;
        EXPECT_EQ(served->content, serve_embedded(file.path)->content);
    }
}

}  // namespace
}  // namespace app
