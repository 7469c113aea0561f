#include "updater/manifest.hpp"

#include <gtest/gtest.h>

namespace {

using app::updater::read_manifest;

const auto running = *app::updater::parse_release_version("0.1.16");

TEST(Manifest, AnswersANewerReleaseForTheTarget) {
    const auto release = read_manifest(R"({"version":"v0.2.0","notes":"新功能","pub_date":"2026-01-02T03:04:05Z",
        "notice":{"active":true},"extra":[1,2],
        "platforms":{"darwin-aarch64":{"url":"https://d/mac","signature":"m"},
                     "linux-x86_64":{"url":"https://d/linux","signature":"s"}}})",
                                       "linux-x86_64", running);
    ASSERT_TRUE(release) << release.error();
    ASSERT_TRUE(*release);
    EXPECT_EQ((*release)->version.text, "0.2.0");
    EXPECT_EQ((*release)->notes, "新功能");
    EXPECT_EQ((*release)->pub_date, "2026-01-02T03:04:05Z");
    EXPECT_EQ((*release)->url, "https://d/linux");
    EXPECT_EQ((*release)->signature, "s");
}

TEST(Manifest, NoUpdateUnlessTheVersionIsGreater) {
    for (const char* version : {"0.1.16", "0.1.15", "0.1.16-rc.1", "0.0.99"}) {
        const auto release = read_manifest(std::string(R"({"version":")") + version +
                                               R"(","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
                                           "linux-x86_64", running);
        ASSERT_TRUE(release) << version << ": " << release.error();
        EXPECT_FALSE(*release) << version;
    }
}

TEST(Manifest, RefusesUnusableDocuments) {
    const std::string invalid(app::updater::invalid_manifest_text);
    struct Case {
        std::string document;
        std::string error;
    };
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    const Case cases[] = {
        {"<html>404</html>", invalid},
        {"[]", invalid},
        {R"({"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", invalid},
        {R"({"version":"latest","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", invalid},
        {R"({"version":2,"platforms":{}})", invalid},
        {R"({"version":"0.2.0"})", invalid},
        {R"({"version":"0.2.0","notes":5,"platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", invalid},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u"}}})", invalid},
        {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":null}}})", invalid},
        {R"({"version":"0.2.0","deep":)" + deep + R"(,"platforms":{}})", invalid},
        {R"({"version":"0.2.0","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
         "The platform `linux-x86_64` was not found on the response `platforms` object."},
        // A manifest that lacks the target is unusable whatever its version.
        {R"({"version":"0.1.0","platforms":{}})",
         "The platform `linux-x86_64` was not found on the response `platforms` object."},
        {R"({"version":"0.2.0","notes":")" + std::string(app::updater::largest_manifest, 'x') + R"("})", invalid},
    };
    for (const auto& c : cases) {
        const auto release = read_manifest(c.document, "linux-x86_64", running);
        ASSERT_FALSE(release) << c.document.substr(0, 120);
        EXPECT_EQ(release.error(), c.error) << c.document.substr(0, 120);
    }
}

TEST(Manifest, NotesMayBeAbsentOrNull) {
    for (const char* notes : {"", R"("notes":null,)"}) {
        const auto release = read_manifest(std::string("{") + notes +
                                               R"("version":"0.2.0","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
                                           "linux-x86_64", running);
        ASSERT_TRUE(release && *release) << notes;
        EXPECT_EQ((*release)->notes, "");
    }
}

}  // namespace
