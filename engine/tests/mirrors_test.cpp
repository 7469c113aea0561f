#include "engine/mirrors.hpp"

#include <gtest/gtest.h>

#include "engine/mirror_lists.hpp"
#include "engine/network_targets.hpp"
#include "engine/planner.hpp"

#include <optional>
#include "test_settings.hpp"

namespace {

using engine::EnvList;

TEST(Mirrors, EnvironmentSetsSteerEachInstaller) {
    const auto s = test_settings();
    EXPECT_EQ(engine::npm_env(s), (EnvList{{"npm_config_registry", "https://npm.example.test"},
                                           {"npm_config_fetch_retries", "4"},
                                           {"npm_config_fetch_retry_mintimeout", "2000"},
                                           {"npm_config_fetch_retry_maxtimeout", "30000"},
                                           {"npm_config_fetch_timeout", "300000"}}));
    EXPECT_EQ(engine::node_mirror_env(s), (EnvList{{"NODEJS_ORG_MIRROR", "https://node.example.test/dist"}}));
    EXPECT_EQ(engine::pip_env(s), (EnvList{{"PIP_INDEX_URL", "https://pypi.example.test/simple"},
                                           {"UV_INDEX_URL", "https://pypi.example.test/simple"},
                                           {"UV_DEFAULT_INDEX", "https://pypi.example.test/simple"},
                                           {"PIP_DEFAULT_TIMEOUT", "60"},
                                           {"PIP_RETRIES", "5"},
                                           {"UV_HTTP_TIMEOUT", "60"}}));
    EXPECT_EQ(engine::uv_python_mirror_env(s),
              (EnvList{{"UV_PYTHON_INSTALL_MIRROR",
                        "https://ghproxy.example.test/https://github.com/astral-sh/python-build-standalone/releases/download"}}));
}

TEST(Mirrors, WindowsNodeCommandUsesTheMirrorAndTheResourcePlaceholder) {
    const auto command = engine::portable_node_install_command(test_settings(), engine::Tool::codex);
    EXPECT_TRUE(command.starts_with("$ErrorActionPreference='Stop'"));
    for (const char* part : {"https://node.example.test/dist/v24.22.3/node-v24.22.3-win-x64.zip",
                             "https://node.example.test/dist/v24.22.3/SHASUMS256.txt",
                             "'__RESOURCE_DIR__'", "found usable Node $v, skip install.",
                             "'>=16.0.0 >=22.19.0' -split", "Node 安装后仍找不到 $exe", "qelvo: Node ready at $nd"}) {
        EXPECT_NE(command.find(part), std::string::npos) << part;
    }
}

TEST(NetworkTargets, ListEachToolsSourcesInOrder) {
    const auto s = test_settings();
    using engine::Target;
    const Target npm{"软件下载源(淘宝镜像)", "https://npm.example.test"};
    const Target node{"运行环境下载源(淘宝镜像)", "https://node.example.test/dist"};
    EXPECT_EQ(engine::network_targets(engine::Tool::claude_code, s), (std::vector<Target>{npm, node}));
    EXPECT_EQ(engine::network_targets(engine::Tool::codex, s), (std::vector<Target>{npm, node}));
    EXPECT_EQ(engine::network_targets(engine::Tool::openclaw, s), (std::vector<Target>{npm}));
    EXPECT_EQ(engine::network_targets(engine::Tool::openclaw, s, engine::OpenClawSources::site),
              (std::vector<Target>{{"OpenClaw 安装源", "https://openclaw.example.test"}, npm, node}));
    EXPECT_EQ(engine::network_targets(engine::Tool::hermes, s),
              (std::vector<Target>{{"Python 组件源(清华)", "https://pypi.example.test/simple"},
                                   {"Hermes 安装源", "https://hermes.example.test"},
                                   node}));
    EXPECT_EQ(engine::default_targets(s),
              (std::vector<Target>{npm, {"Qelvo中转站", "https://relay.example.test"}}));
}

}  // namespace

namespace {

using engine::MirrorKind;

TEST(MirrorAddress, KeepsHttpAddressesTheScriptsCanQuote) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"https://npm.example.test", "https://npm.example.test"},
        {"https://npm.example.test/", "https://npm.example.test"},
        {"http://127.0.0.1:8080/dist//", "http://127.0.0.1:8080/dist"},
        {"https://pypi.example.test/simple", "https://pypi.example.test/simple"},
        {"ftp://npm.example.test", std::nullopt},
        {"npm.example.test", std::nullopt},
        {"https://", std::nullopt},
        {"https:///path", std::nullopt},
        {"https://npm.example.test/$(id)", std::nullopt},
        {"https://npm.example.test/a b", std::nullopt},
        {"https://npm.example.test/\"", std::nullopt},
        {"https://npm.example.test/`x`", std::nullopt},
        {"https://npm.example.test/?a=1&b=2", std::nullopt},
        {"https://user@npm.example.test", std::nullopt},
        {"https://npm.example.test/\n", std::nullopt},
        {"https://x.test/" + std::string(400, 'a'), std::nullopt},
    };
    for (const auto& [text, kept] : cases) {
        EXPECT_EQ(engine::mirror_address(text), kept) << text;
    }
}

TEST(MirrorList, TheSettingFirstThenItsFallbacksEachOnce) {
    auto s = test_settings();
    EXPECT_EQ(engine::mirror_list(s, MirrorKind::npm), (std::vector<std::string>{"https://npm.example.test"}));
    s.fallback_mirrors.npm = {"https://b.test", "https://npm.example.test", "https://c.test"};
    EXPECT_EQ(engine::mirror_list(s, MirrorKind::npm),
              (std::vector<std::string>{"https://npm.example.test", "https://b.test", "https://c.test"}));
    const auto moved = engine::with_mirror(s, MirrorKind::npm, "https://c.test");
    EXPECT_EQ(engine::npm_env(moved).front().second, "https://c.test");
    EXPECT_EQ(engine::mirror_list(moved, MirrorKind::pypi), (std::vector<std::string>{"https://pypi.example.test/simple"}));
}

TEST(MirrorList, ReplacedListsTakeThePlaceOfTheirKindOnly) {
    engine::MirrorLists lists;
    lists.node = {"https://n1.test/dist", "https://n2.test/dist"};
    lists.github = {"https://gh.test"};
    const auto s = engine::with_mirror_lists(test_settings(), lists);
    EXPECT_EQ(engine::mirror_list(s, MirrorKind::node), lists.node);
    EXPECT_EQ(engine::mirror_list(s, MirrorKind::github), lists.github);
    EXPECT_EQ(engine::mirror_list(s, MirrorKind::npm), (std::vector<std::string>{"https://npm.example.test"}));
    EXPECT_EQ(engine::node_mirror_env(s), (EnvList{{"NODEJS_ORG_MIRROR", "https://n1.test/dist"}}));
    EXPECT_EQ(engine::network_targets(engine::Tool::codex, s)[1].fallbacks,
              (std::vector<std::string>{"https://n2.test/dist"}));
}

TEST(MirrorList, SignedTextIsOneLinePerAddressInKindOrder) {
    engine::MirrorLists lists;
    lists.github = {"https://gh.test"};
    lists.npm = {"https://a.test", "https://b.test"};
    EXPECT_EQ(engine::mirror_lists_signed_text(lists), "npm https://a.test\nnpm https://b.test\ngithub https://gh.test\n");
}

}  // namespace

namespace {

TEST(MirrorFiles, EachStepNamesTheFileItFetchesFirst) {
    using engine::MirrorFile;
    using engine::MirrorKind;
    const auto s = test_settings();
    const engine::PlanContext no_node{.node_version = std::nullopt, .proxy_detected = false, .arm64 = true};
    const auto codex = engine::install_plan(engine::Tool::codex, engine::Platform::linux, no_node, s);
    ASSERT_EQ(codex.steps.size(), 2u);
    EXPECT_EQ(codex.steps[0].mirror_files,
              (std::vector<MirrorFile>{{MirrorKind::node, "/v24.22.3/node-v24.22.3-linux-arm64.tar.gz"}}));
    EXPECT_EQ(codex.steps[1].mirror_files, (std::vector<MirrorFile>{{MirrorKind::npm, "/@openai%2fcodex"}}));
    const auto mac = engine::install_plan(engine::Tool::claude_code, engine::Platform::macos, {}, s);
    EXPECT_EQ(mac.steps[0].mirror_files,
              (std::vector<MirrorFile>{{MirrorKind::node, "/v24.22.3/node-v24.22.3-darwin-x64.tar.gz"}}));
    const auto windows = engine::install_plan(engine::Tool::openclaw, engine::Platform::windows, {}, s);
    EXPECT_EQ(windows.steps[0].mirror_files,
              (std::vector<MirrorFile>{{MirrorKind::node, "/v24.22.3/node-v24.22.3-win-x64.zip"}}));
    EXPECT_EQ(windows.steps[1].mirror_files, (std::vector<MirrorFile>{{MirrorKind::npm, "/openclaw"}}));
    const auto hermes = engine::install_plan(engine::Tool::hermes, engine::Platform::linux, {}, s);
    EXPECT_EQ(hermes.steps[0].mirror_files,
              (std::vector<MirrorFile>{{MirrorKind::pypi, "/pip/"},
                                       {MirrorKind::github, "/https://github.com/astral-sh/python-build-standalone/releases"}}));
}

}  // namespace
