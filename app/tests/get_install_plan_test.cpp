#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

#include "bridge/dispatcher.hpp"
#include "detection/detection.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using app::Json;

constexpr std::array<const char*, 6> proxy_variables{"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                                     "https_proxy", "ALL_PROXY", "all_proxy"};
const std::string proxy_notice = "检测到你的电脑设置了代理(可能是 VPN)。如果安装失败,请先关掉代理再试。";

/// A computer of the test's making: a `node` of a chosen version (or none)
/// on PATH and no proxy variables.
class GetInstallPlan : public ::testing::Test {
protected:
    void SetUp() override {
        m_env.set("PATH", m_bin.string() + ":/bin");
        for (const char* name : proxy_variables) {
            m_env.set(name, std::nullopt);
        }
    }
    void node_version(const std::string& version) {
        test_support::write_script(m_bin / "node", "#!/bin/sh\necho " + version + "\n");
    }
    app::Answer plan(const std::string& id) { return m_dispatcher.call("get_install_plan", {{"id", id}}); }
    std::vector<std::string> titles(const Json& plan) {
        std::vector<std::string> out;
        for (const auto& step : plan["steps"]) {
            out.push_back(step["title"]);
        }
        return out;
    }

    test_support::TempDir m_dir{"harbix-plan"};
    const fs::path m_bin = m_dir.path();
    test_support::ScopedEnv m_env;
    test_support::RecordingApplication m_application;
    app::Dispatcher m_dispatcher{app::command_table(), m_application};
};

TEST_F(GetInstallPlan, AnIdThatNamesNoToolIsAnError) {
    EXPECT_EQ(plan("Codex").error(), "未知工具:Codex");
    EXPECT_EQ(plan("").error(), "未知工具:");
}

TEST_F(GetInstallPlan, PlansNodeOnlyBelowTheMinimumVersion) {
    struct Case {
        std::string installed;  // empty: no node at all
        bool prerequisite;
    };
    for (const auto& c : {Case{"", true}, Case{"v22.18.0", true}, Case{"v22.19.0", false}, Case{"v24.1.0", false},
                          Case{"weird", true}}) {
        SCOPED_TRACE(c.installed);
        fs::remove(m_bin / "node");
        if (!c.installed.empty()) {
            node_version(c.installed);
        }
        const auto answer = plan("claude-code");
        ASSERT_TRUE(answer) << answer.error();
        const auto expected = c.prerequisite ? std::vector<std::string>{"准备运行环境(Node)", "安装 Claude Code"}
                                             : std::vector<std::string>{"安装 Claude Code"};
        EXPECT_EQ(titles(answer.value()), expected);
        EXPECT_EQ(answer.value()["notices"].size(), c.prerequisite ? 2u : 1u);
    }
}

TEST_F(GetInstallPlan, ANodeTooOldForOneToolPlansNodeForThatToolOnly) {
    struct Case {
        std::string installed;
        std::string tool;
        bool prerequisite;
    };
    // OpenClaw asks for Node.js 24.16 or later (not 25); the others for the minimum.
    for (const auto& c : {Case{"v22.20.0", "claude-code", false}, Case{"v22.20.0", "codex", false},
                          Case{"v22.20.0", "openclaw", true}, Case{"v22.20.0", "hermes", false},
                          Case{"v24.16.0", "openclaw", false}, Case{"v25.1.0", "openclaw", true},
                          Case{"v25.1.0", "codex", false}, Case{"v26.1.0", "openclaw", false}}) {
        SCOPED_TRACE(c.installed + " " + c.tool);
        node_version(c.installed);
        const auto answer = plan(c.tool);
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(titles(answer.value()).front() == "准备运行环境(Node)", c.prerequisite);
    }
}

TEST_F(GetInstallPlan, AnyOfTheSixProxyVariablesAddsTheProxyNotice) {
    node_version("v22.19.0");
    EXPECT_NE(plan("codex").value()["notices"].back(), proxy_notice);
    for (const char* name : proxy_variables) {
        SCOPED_TRACE(name);
        m_env.set(name, "");  // an empty value counts as set
        EXPECT_EQ(plan("codex").value()["notices"].back(), proxy_notice);
        m_env.set(name, std::nullopt);
    }
    // A value that is not valid Unicode does not count; other variables are not consulted.
    m_env.set("https_proxy", "http://\xff");
    m_env.set("NO_PROXY", "x");
    m_env.set("SOCKS_PROXY", "x");
    EXPECT_NE(plan("codex").value()["notices"].back(), proxy_notice);
    m_env.set("https_proxy", std::nullopt);
}

TEST_F(GetInstallPlan, HermesWithAProxyAndNoNode) {
    m_env.set("ALL_PROXY", "socks5://127.0.0.1:7890");
    const auto answer = plan("hermes").value();
    EXPECT_EQ(titles(answer), (std::vector<std::string>{"安装 Hermes"}));
    EXPECT_EQ(answer["notices"].size(), 2u);
    EXPECT_EQ(answer["notices"][1], proxy_notice);
    EXPECT_EQ(answer["tool"], "hermes");
}

TEST_F(GetInstallPlan, APythonThatNeverEndsHoldsNeitherThePlanNorTheNextCommand) {
    node_version("v22.19.0");
    test_support::write_script(m_bin / "python3", "#!/bin/sh\nexec sleep 600\n");
    auto planned = std::make_shared<std::promise<app::Answer>>();
    auto opened = std::make_shared<std::promise<app::Answer>>();
    // Both run on the command thread, the link only after the plan.
    m_dispatcher.dispatch("get_install_plan", {{"id", "codex"}},
                          [planned](app::Answer answer) { planned->set_value(std::move(answer)); });
    m_dispatcher.dispatch("open_url", {{"url", "ftp://example.invalid"}},
                          [opened](app::Answer answer) { opened->set_value(std::move(answer)); });
    // Generous for loaded machines; a probe without a limit never answers.
    auto link = opened->get_future();
    ASSERT_EQ(link.wait_for(app::detection_time_limit + std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(link.get().error(), "不支持的链接");
    const auto plan = planned->get_future().get();
    ASSERT_TRUE(plan) << plan.error();
    EXPECT_EQ(titles(plan.value()), (std::vector<std::string>{"安装 Codex"})) << "Node.js was still probed";
}

TEST_F(GetInstallPlan, AnswersThePlanOfThisPlatformInItsJsonForm) {
    node_version("v22.19.0");
    const auto answer = plan("codex").value();
    std::vector<std::string> keys;
    for (const auto& [key, value] : answer.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"tool", "platform", "steps", "notices"}));
#if defined(__APPLE__)
    EXPECT_EQ(answer["platform"], "macos");
#else
    EXPECT_EQ(answer["platform"], "linux");
#endif
    EXPECT_EQ(answer["steps"][0]["env"],
              Json::parse(R"([["npm_config_registry",")" + m_application.settings().npm_registry_mirror +
                          R"("],["npm_config_fetch_retries","4"],["npm_config_fetch_retry_mintimeout","2000"],)"
                          R"(["npm_config_fetch_retry_maxtimeout","30000"],["npm_config_fetch_timeout","300000"]])"));
}

}  // namespace
