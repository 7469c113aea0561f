#include "engine/mirrors.hpp"

#include <gtest/gtest.h>

#include "engine/network_targets.hpp"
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
