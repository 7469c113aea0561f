#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "testsupport/local_server.hpp"

namespace {

/// Download sources on this machine: the npm mirror answers, the Node.js
/// mirror redirects, the Python index is missing (404), the Hermes site
/// refuses connections and the relay never answers.
class CheckNetworkTest : public ::testing::Test {
protected:
    CheckNetworkTest() {
        server.http().Get("/npm/", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
        server.http().Get("/node/", [](const httplib::Request&, httplib::Response& res) {
            res.status = 301;
            res.set_header("Location", "/elsewhere");
        });
        settings.npm_registry_mirror = server.url("/npm/");
        settings.node_download_mirror = server.url("/node/");
        settings.pypi_index_mirror = server.url("/pypi/");
        settings.hermes_site_url = "http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/";
        settings.relay_site_url = silent.url("/");
    }

    /// The rows as (label, reachable) pairs, checking the latency rule on the way.
    std::vector<std::pair<std::string, bool>> rows(const app::Json& ids) {
        apptest::Harness harness(settings);
        const auto answer = harness.call("check_network", {{"ids", ids}});
        EXPECT_TRUE(answer.has_value());
        std::vector<std::pair<std::string, bool>> result;
        for (const auto& row : answer.value()) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : row.items()) {
                keys.push_back(key);
            }
            EXPECT_EQ(keys, (std::vector<std::string>{"label", "url", "reachable", "latency_ms"}));
            EXPECT_EQ(row["latency_ms"].is_number_unsigned(), row["reachable"].get<bool>()) << row.dump();
            EXPECT_EQ(row["latency_ms"].is_null(), !row["reachable"].get<bool>()) << row.dump();
            result.emplace_back(row["label"].get<std::string>(), row["reachable"].get<bool>());
        }
        return result;
    }

    testsupport::LocalServer server;
    testsupport::SilentListener silent;
    engine::Settings settings = engine::Settings::defaults();
};

using Rows = std::vector<std::pair<std::string, bool>>;

TEST_F(CheckNetworkTest, ProbesEachSourceOnceInOrderOfFirstAppearance) {
    EXPECT_EQ(rows({"hermes", "claude-code"}), (Rows{{"Python 组件源(清华)", false},
                                                     {"Hermes 安装源", false},
                                                     {"运行环境下载源(淘宝镜像)", true},
                                                     {"软件下载源(淘宝镜像)", true}}));
    EXPECT_EQ(rows({"claude-code", "codex"}), (Rows{{"软件下载源(淘宝镜像)", true}, {"运行环境下载源(淘宝镜像)", true}}));
    EXPECT_EQ(rows({"openclaw", "nobody"}), (Rows{{"软件下载源(淘宝镜像)", true}}));
}

TEST_F(CheckNetworkTest, DefaultsWhenNoIdNamesATool) {
    // The relay stays silent: its row is unreachable once the 4 s limit is over.
    const Rows defaults{{"软件下载源(淘宝镜像)", true}, {"Qelvo中转站", false}};
    EXPECT_EQ(rows(app::Json::array()), defaults);
    EXPECT_EQ(rows({"Claude-Code", "unknown"}), defaults);
}

TEST_F(CheckNetworkTest, RowsCarryLabelAndAddressUnchanged) {
    apptest::Harness harness(settings);
    const auto answer = harness.call("check_network", {{"ids", {"openclaw"}}});
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer.value().size(), 1u);
    EXPECT_EQ(answer.value()[0]["url"], settings.npm_registry_mirror);
}

TEST_F(CheckNetworkTest, AKindWithSeveralMirrorsAnswersWithTheOneAnInstallTakesAndEachMirrorsResult) {
    const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::unused_port()) + "/npm";
    const std::string answering = settings.npm_registry_mirror;
    settings.npm_registry_mirror = refused;
    settings.fallback_mirrors.npm = {answering};
    apptest::Harness harness(settings);
    const auto answer = harness.call("check_network", {{"ids", {"openclaw"}}});
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer.value().size(), 1u);
    const auto& row = answer.value()[0];
    EXPECT_EQ(row["label"], "软件下载源(淘宝镜像)");
    EXPECT_EQ(row["url"], answering);
    EXPECT_EQ(row["reachable"], true);
    EXPECT_TRUE(row["latency_ms"].is_number_unsigned());
    ASSERT_EQ(row["mirrors"].size(), 2u) << row.dump();
    EXPECT_EQ(row["mirrors"][0].dump(), R"({"url":")" + refused + R"(","reachable":false,"latency_ms":null})");
    EXPECT_EQ(row["mirrors"][1]["url"], answering);
    EXPECT_EQ(row["mirrors"][1]["reachable"], true);
}

TEST_F(CheckNetworkTest, IdsMustBeAList) {
    apptest::Harness harness(settings);
    const auto answer = harness.call("check_network", {{"ids", "claude-code"}});
    ASSERT_FALSE(answer.has_value());
    EXPECT_TRUE(answer.error().starts_with("invalid args `ids` for command `check_network`: ")) << answer.error();
}

}  // namespace
