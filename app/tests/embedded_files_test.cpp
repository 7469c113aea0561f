#include <gtest/gtest.h>

#include "bridge/early_calls.hpp"
#include "shell/embedded_files.hpp"

namespace app {
namespace {

TEST(EmbeddedFilesTest, ContentTypeFollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-4RFO8Q10.js", "text/javascript; charset=utf-8"},
        {"/assets/index-BekKoPvC.css", "text/css; charset=utf-8"},
        {"/assets/codex-DX41Eav0.png", "image/png"},
        {"/assets/readme", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) {
        EXPECT_EQ(content_type_for(path), type) << path;
    }
}

TEST(EmbeddedFilesTest, ServesTheInterfaceDecompressed) {
    if (embedded_files().empty()) GTEST_SKIP() << "a build without the window embeds no interface";
    const auto page = serve_embedded("/index.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
    EXPECT_NE(page->content.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(page->content.find("lang=\"zh-CN\""), std::string::npos);

    // The interface: a page, a script, a stylesheet and four logos, every file found and whole.
    std::size_t scripts = 0, sheets = 0, logos = 0, shell_files = 0;
    for (const EmbeddedFile& file : embedded_files()) {
        const auto served = serve_embedded(file.path);
        ASSERT_TRUE(served) << file.path;
        EXPECT_EQ(served->content.size(), file.size);
        EXPECT_LT(file.compressed.size(), file.size + 16);
        shell_files += !served_to_page(file.path);
        scripts += served_to_page(file.path) && file.path.ends_with(".js");
        sheets += file.path.ends_with(".css");
        logos += file.path.ends_with(".png");
    }
    EXPECT_EQ(scripts, 1u);
    EXPECT_EQ(sheets, 1u);
    EXPECT_EQ(logos, 4u);
    EXPECT_EQ(shell_files, 2u);
}

TEST(EmbeddedFilesTest, CarriesTheShellsBridgeScriptAndStartupCallsButNotForThePage) {
    if (embedded_files().empty()) GTEST_SKIP() << "a build without the window embeds no interface";
    const auto script = serve_embedded(bridge_script_path);
    ASSERT_TRUE(script);
    EXPECT_NE(script->content.find("harbix-call"), std::string::npos);
    EXPECT_EQ(script->content.find("import"), std::string::npos) << "one classic script, nothing to load";
    const auto list = serve_embedded(startup_calls_path);
    ASSERT_TRUE(list);
    const auto calls = startup_calls_from_json(list->content);
    ASSERT_EQ(calls.size(), 2u) << list->content;
    EXPECT_EQ(calls[0].name, "diagnose_connectivity");
    EXPECT_EQ(calls[1].name, "detect_all");
    EXPECT_FALSE(served_to_page(bridge_script_path));
    EXPECT_FALSE(served_to_page(startup_calls_path));
    EXPECT_TRUE(served_to_page("/index.html"));
}

TEST(EmbeddedFilesTest, AnUnknownPathIsNotServed) {
    EXPECT_FALSE(serve_embedded("/nope.html"));
    EXPECT_FALSE(serve_embedded("index.html"));
    EXPECT_FALSE(serve_embedded("/assets/../index.html"));
}

}  // namespace
}  // namespace app
