#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "detection/mirror_updates.hpp"
#include "detection/npm_packument.hpp"
#include "detection/npm_platform.hpp"
#include "testsupport/local_server.hpp"

namespace {

using namespace std::chrono_literals;

TEST(NpmPackument, KeepsLatestVersionsAndOptionalDependencies) {
    const auto read = app::read_packument(
        R"({"name":"x","dist-tags":{"latest":"1.2.0","next":"2.0.0-rc.1"},)"
        R"("versions":{"1.1.0":{"dist":{"tarball":"t"}},)"
        R"("1.2.0":{"optionalDependencies":{"x-linux-x64":"1.2.0","x-alias":"npm:x@1.2.0-linux-x64","n":1},)"
        R"("bin":{"x":"x.js"},"list":[{"latest":"no"},{"dist-tags":{"latest":"no"}}]}},)"
        R"("time":{"1.2.0":"2026"}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->latest, "1.2.0");
    EXPECT_EQ(read->versions, (std::set<std::string>{"1.1.0", "1.2.0"}));
    EXPECT_EQ(read->optional_dependencies.at("1.2.0"),
              (std::map<std::string, std::string>{
                  {"n", ""}, {"x-alias", "npm:x@1.2.0-linux-x64"}, {"x-linux-x64", "1.2.0"}}));
    EXPECT_FALSE(read->optional_dependencies.contains("1.1.0"));
}

TEST(NpmPackument, RefusesWhatIsNoDocument) {
    for (const char* text : {"", "[]", "\"x\"", "{", R"({"dist-tags":)", "not json"}) {
        EXPECT_FALSE(app::read_packument(text)) << text;
    }
    EXPECT_FALSE(app::read_packument(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_EQ(app::read_packument(R"({"dist-tags":{"latest":7}})")->latest, std::nullopt);
}

TEST(NpmPackument, NewerReleaseComparesPlainReleasesOnly) {
    struct Case {
        const char* installed;
        const char* candidate;
        bool newer;
    };
    for (const auto& c : std::vector<Case>{{"0.46.0", "0.47.0", true},
                                           {"0.46.0", "0.46.0", false},
                                           {"2.0.14", "2.0.9", false},
                                           {"2.0.9", "2.0.14", true},
                                           {"2025.10.9", "2026.1.1", true},
                                           {"1.2", "1.3.0", false},
                                           {"1.0.0", "1.1.0-beta.1", false},
                                           {"1.0.0", "v1.1.0", false},
                                           {"1.0.0", "1.1.0; rm -rf ~", false}}) {
        EXPECT_EQ(app::newer_release(c.installed, c.candidate), c.newer) << c.installed << " " << c.candidate;
    }
}

/// A registry that serves fixed documents by path and counts what it is asked.
class MirrorUpdates : public testing::Test {
protected:
    void SetUp() override {
        app::forget_mirror_findings();
        server.http().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // npm escapes a scoped name's slash; whether the server unescapes it or not, the name is one.
            std::string path = request.path;
            if (const auto at = path.find("%2f"); at != std::string::npos) path.replace(at, 3, "/");
            ++asked[path];
            accepts.push_back(request.get_header_value("Accept"));
            if (const auto doc = documents.find(path); doc != documents.end()) {
                response.set_content(doc->second, "application/json");
            } else {
                response.status = 404;
            }
        });
    }
    void TearDown() override { app::forget_mirror_findings(); }

    void serve(const std::string& path, const std::string& document) {
        std::lock_guard lock(mutex);
        documents[path] = document;
    }
    int times(const std::string& path) {
        std::lock_guard lock(mutex);
        return asked[path];
    }

    /// Claude Code's document whose latest names its platform packages.
    static std::string claude_document(const std::string& latest) {
        const std::string platform = "@anthropic-ai/claude-code-" + app::npm_platform_key();
        return R"({"dist-tags":{"latest":")" + latest + R"("},"versions":{")" + latest +
               R"(":{"optionalDependencies":{")" + platform + R"(":")" + latest +
               R"(","@anthropic-ai/claude-code-win32-x64":")" + latest + R"("}}}})";
    }

    std::mutex mutex;
    std::map<std::string, std::string> documents;
    std::map<std::string, int> asked;
    std::vector<std::string> accepts;
    testsupport::LocalServer server;
};

TEST_F(MirrorUpdates, OffersTheMirrorsNewerLatestAndKeepsTheAnswer) {
    serve("/@openai/codex", R"({"dist-tags":{"latest":"0.47.0"},"versions":{"0.46.0":{},"0.47.0":{}}})");
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::codex, "0.46.0"), "0.47.0");
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::codex, "0.47.0"), std::nullopt);
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::codex, "0.48.0"), std::nullopt);
    EXPECT_EQ(times("/@openai/codex"), 1);
    EXPECT_EQ(accepts.front(), "application/vnd.npm.install-v1+json; q=1.0, application/json; q=0.8, */*");
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::hermes, "0.1.0"), std::nullopt);
}

TEST_F(MirrorUpdates, ClaudeCodeIsOfferedOnlyWithItsPlatformPackage) {
    const std::string platform_path = "/@anthropic-ai/claude-code-" + app::npm_platform_key();
    serve("/@anthropic-ai/claude-code", claude_document("2.0.15"));
    serve(platform_path, R"({"dist-tags":{"latest":"2.0.14"},"versions":{"2.0.14":{}}})");
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::claude_code, "2.0.14"), std::nullopt);
    EXPECT_EQ(times(platform_path), 1);

    app::forget_mirror_findings();
    serve(platform_path, R"({"dist-tags":{"latest":"2.0.15"},"versions":{"2.0.14":{},"2.0.15":{}}})");
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::claude_code, "2.0.14"), "2.0.15");
}

TEST_F(MirrorUpdates, AnAliasedPlatformPackageIsLookedForInTheSamePackage) {
    const std::string key = app::npm_platform_key();
    const auto document = [&](const std::string& versions) {
        return R"({"dist-tags":{"latest":"0.47.0"},"versions":{)" + versions + R"("0.47.0":{"optionalDependencies":{)"
               R"("@openai/codex-)" + key + R"(":"npm:@openai/codex@0.47.0-)" + key + R"("}}}})";
    };
    serve("/@openai/codex", document(""));
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::codex, "0.46.0"), std::nullopt);
    app::forget_mirror_findings();
    serve("/@openai/codex", document(R"("0.47.0-)" + key + R"(":{},)"));
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::codex, "0.46.0"), "0.47.0");
}

TEST_F(MirrorUpdates, AMirrorThatFailsOffersNothingAndIsLeftAloneAWhile) {
    // Not there, unreadable, a tag that is no release, too large.
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::openclaw, "1.0.0"), std::nullopt);
    EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::openclaw, "1.0.0"), std::nullopt);
    EXPECT_EQ(times("/openclaw"), 1);
    for (const std::string& body : {std::string("{\"dist-tags\":"), std::string(R"({"dist-tags":{"latest":"2.0.0 x"}})"),
                                    R"({"dist-tags":{"latest":"2.0.0"},"pad":")" + std::string(5000, 'x') + "\"}"}) {
        app::forget_mirror_findings();
        serve("/openclaw", body);
        EXPECT_EQ(app::mirror_update(server.url(), engine::Tool::openclaw, "1.0.0",
                                     app::MirrorCheckLimits{.time_limit = 4000ms, .max_body = 4096}),
                  std::nullopt)
            << body.substr(0, 40);
    }
}

TEST_F(MirrorUpdates, ASilentMirrorEndsWithTheTimeLimit) {
    testsupport::SilentListener silent;
    EXPECT_EQ(app::mirror_update(silent.url(), engine::Tool::codex, "0.46.0",
                                 app::MirrorCheckLimits{.time_limit = 300ms}),
              std::nullopt);
}

}  // namespace
