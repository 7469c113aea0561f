#include "engine/planner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/node_requirements.hpp"
#include "test_settings.hpp"

namespace {

using common::Semver;
using engine::Platform;
using engine::Tool;

const std::optional<Semver> no_node;
const std::optional<Semver> node_24 = Semver{24, 22, 3};

const std::string vpn = "安装时请关闭 VPN / 加速器。我们已经用国内镜像加速,挂梯子反而可能装不上。";
const std::string proxy = "检测到你的电脑设置了代理(可能是 VPN)。如果安装失败,请先关掉代理再试。";
const std::string antivirus = "如果杀毒软件弹窗报警,请选择「允许」或「信任」,这是误报,不是真的病毒。";
const std::string node_full = "你的电脑还没有运行环境(Node),我们会先从国内镜像帮你自动装好,免管理员、免梯子。";
const std::string node_openclaw = "你的电脑还没有运行环境(Node),我们会先帮你装好,免管理员、免梯子。";
const std::string node_step = "准备运行环境(Node)";

struct PlanCase {
    Tool tool;
    Platform platform;
    std::optional<Semver> node;
    bool proxy_detected;
    std::vector<std::string> titles;
    std::vector<std::string> notices;
};

TEST(InstallPlan, StepsAndNoticesPerToolPlatformAndContext) {
    const std::vector<PlanCase> cases{
        {Tool::codex, Platform::macos, node_24, false, {"安装 Codex"}, {vpn}},
        {Tool::claude_code, Platform::macos, no_node, true, {node_step, "安装 Claude Code"}, {vpn, node_full, proxy}},
        {Tool::openclaw, Platform::macos, no_node, false, {node_step, "安装 OpenClaw"}, {vpn, node_openclaw}},
        {Tool::hermes, Platform::macos, no_node, false, {"安装 Hermes"}, {vpn}},
        {Tool::hermes, Platform::macos, no_node, true, {"安装 Hermes"}, {vpn, proxy}},
        {Tool::codex, Platform::linux, no_node, false, {node_step, "安装 Codex"}, {vpn, node_full}},
        {Tool::hermes, Platform::linux, node_24, false, {"安装 Hermes"}, {vpn}},
        {Tool::claude_code, Platform::windows, no_node, false, {node_step, "安装 Claude Code"}, {vpn, node_full}},
        {Tool::hermes, Platform::windows, node_24, true, {"提前给杀毒软件加白名单", "安装 Hermes"}, {vpn, antivirus, proxy}},
        // A Node.js too old for the one tool: ready for the others, and the notice says what was found.
        {Tool::codex, Platform::macos, Semver{22, 20, 0}, false, {"安装 Codex"}, {vpn}},
        {Tool::openclaw, Platform::macos, Semver{22, 20, 0}, false, {node_step, "安装 OpenClaw"},
         {vpn, "你电脑上的 Node(v22.20.0)对 OpenClaw 来说太旧了,我们会先从国内镜像另装一个新的,原来的不动,免管理员、免梯子。"}},
        {Tool::claude_code, Platform::linux, Semver{20, 19, 0}, false, {node_step, "安装 Claude Code"},
         {vpn, "你电脑上的 Node(v20.19.0)对 Claude Code 来说太旧了,我们会先从国内镜像另装一个新的,原来的不动,免管理员、免梯子。"}},
    };
    for (const auto& c : cases) {
        const auto plan = engine::install_plan(c.tool, c.platform, {c.node, c.proxy_detected}, test_settings());
        std::vector<std::string> titles;
        for (const auto& step : plan.steps) {
            titles.push_back(step.title);
        }
        SCOPED_TRACE(std::string(engine::tool_id(c.tool)) + " on " + std::string(engine::platform_name(c.platform)));
        EXPECT_EQ(plan.tool, c.tool);
        EXPECT_EQ(plan.platform, c.platform);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(plan.notices, c.notices);
    }
}

TEST(InstallPlan, OnlyTheWindowsAntivirusStepIsOptional) {
    const auto plan = engine::install_plan(Tool::hermes, Platform::windows, {}, test_settings());
    ASSERT_EQ(plan.steps.size(), 2u);
    EXPECT_TRUE(plan.steps[0].optional);
    EXPECT_FALSE(plan.steps[1].optional);
    for (const auto platform : {Platform::macos, Platform::linux}) {
        for (const auto tool : engine::all_tools) {
            for (const auto& step : engine::install_plan(tool, platform, {}, test_settings()).steps) {
                EXPECT_FALSE(step.optional) << step.title;
            }
        }
    }
}

TEST(InstallPlan, OpenClawExplainsDifferentlyOnWindows) {
    const auto mac = engine::install_plan(Tool::openclaw, Platform::macos, {node_24, false}, test_settings());
    const auto win = engine::install_plan(Tool::openclaw, Platform::windows, {node_24, false}, test_settings());
    EXPECT_EQ(mac.steps.at(0).explain, "从国内镜像安装 OpenClaw。");
    EXPECT_EQ(win.steps.at(0).explain, "从国内镜像下载并安装 OpenClaw,装好后在终端输入 openclaw 就能用。");
}

TEST(InstallPlan, HermesStepsCarryTheirMirrorEnvironments) {
    const auto s = test_settings();
    const auto mac = engine::install_plan(Tool::hermes, Platform::macos, {}, s).steps.at(0);
    std::vector<std::string> names;
    for (const auto& [name, value] : mac.env) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PIP_INDEX_URL", "UV_INDEX_URL", "UV_DEFAULT_INDEX",
                                               "PIP_DEFAULT_TIMEOUT", "PIP_RETRIES", "UV_HTTP_TIMEOUT",
                                               "UV_PYTHON_INSTALL_MIRROR"}));
    EXPECT_NE(mac.command.find("curl -fsSL --connect-timeout 20 --speed-limit 1024 --speed-time 30 --retry 2 --retry-delay 1 https://hermes.example.test/install.sh -o \"$hi\""), std::string::npos);
    EXPECT_NE(mac.command.find("rewrite_key=\"url.https://ghproxy.example.test/https://github.com/.insteadOf\""),
              std::string::npos);
    EXPECT_NE(mac.command.find("\"GIT_CONFIG_KEY_$n=$rewrite_key\" \"GIT_CONFIG_VALUE_$n=https://github.com/\""),
              std::string::npos);
    EXPECT_NE(mac.command.find("--unset-all \"$rewrite_key\" \"^https://github\\.com/$\""), std::string::npos);

    const auto win = engine::install_plan(Tool::hermes, Platform::windows, {}, s).steps.at(1);
    names.clear();
    for (const auto& [name, value] : win.env) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"PIP_INDEX_URL", "UV_INDEX_URL", "UV_DEFAULT_INDEX",
                                               "PIP_DEFAULT_TIMEOUT", "PIP_RETRIES", "UV_HTTP_TIMEOUT",
                                               "NODEJS_ORG_MIRROR", "UV_PYTHON_INSTALL_MIRROR"}));
    EXPECT_NE(win.command.find("https://hermes.example.test/install.ps1"), std::string::npos);
}

TEST(InstallPlan, ANodeTooOldForOneToolPlansTheStepForThatToolOnly) {
    struct Case {
        std::optional<Semver> node;
        bool claude_code;
        bool codex;
        bool openclaw;
    };
    // true: the plan starts with the Node.js step.
    for (const auto& c : {Case{no_node, true, true, true}, Case{Semver{20, 19, 0}, true, true, true},
                          Case{Semver{22, 18, 0}, true, true, true}, Case{Semver{22, 20, 0}, false, false, true},
                          Case{Semver{24, 15, 0}, false, false, true}, Case{Semver{24, 16, 0}, false, false, false},
                          Case{Semver{25, 1, 0}, false, false, true}, Case{Semver{26, 1, 0}, false, false, false}}) {
        SCOPED_TRACE(c.node ? engine::version_text(*c.node) : "no node");
        for (const auto& [tool, planned] : {std::pair{Tool::claude_code, c.claude_code},
                                            std::pair{Tool::codex, c.codex}, std::pair{Tool::openclaw, c.openclaw}}) {
            for (const auto platform : {Platform::macos, Platform::linux, Platform::windows}) {
                const auto plan = engine::install_plan(tool, platform, {c.node, false}, test_settings());
                EXPECT_EQ(plan.steps.front().title == node_step, planned) << engine::tool_id(tool);
                EXPECT_EQ(plan.steps.size(), planned ? 2u : 1u);
                EXPECT_EQ(plan.notices.size(), planned ? 2u : 1u);
            }
        }
        const auto hermes = engine::install_plan(Tool::hermes, Platform::macos, {c.node, false}, test_settings());
        EXPECT_EQ(hermes.steps.size(), 1u);
    }
}

TEST(InstallPlan, NpmStepsAllowTheirOwnPackagesScriptsAndNameTheirCommand) {
    struct Case {
        Tool tool;
        std::string command;
        std::string provides;
    };
    for (const auto& c :
         {Case{Tool::claude_code, "npm install -g @anthropic-ai/claude-code --allow-scripts=@anthropic-ai/claude-code",
               "claude"},
          Case{Tool::codex, "npm install -g @openai/codex --allow-scripts=@openai/codex", "codex"},
          Case{Tool::openclaw, "npm install -g openclaw --allow-scripts=openclaw", "openclaw"}}) {
        for (const auto platform : {Platform::macos, Platform::linux, Platform::windows}) {
            const auto plan = engine::install_plan(c.tool, platform, {no_node, false}, test_settings());
            ASSERT_EQ(plan.steps.size(), 2u);
            EXPECT_EQ(plan.steps[1].command, c.command);
            EXPECT_EQ(plan.steps[1].provides_command, c.provides);
            EXPECT_EQ(plan.steps[0].provides_command, "") << "the Node.js step puts no tool in place";
        }
    }
    for (const auto platform : {Platform::macos, Platform::windows}) {
        for (const auto& step : engine::install_plan(Tool::hermes, platform, {}, test_settings()).steps) {
            EXPECT_EQ(step.provides_command, "") << "Hermes' installer is judged by the confirmation";
        }
    }
}

TEST(InstallPlan, EachToolsNodeStepAcceptsAnExistingNodeInThatToolsRangeOnly) {
    const auto s = test_settings();
    struct Case {
        Tool tool;
        std::string range;
    };
    for (const auto& c : {Case{Tool::claude_code, ">=18.0.0 >=22.19.0"}, Case{Tool::codex, ">=16.0.0 >=22.19.0"},
                          Case{Tool::openclaw, ">=24.16.0 <25.0.0 >=22.19.0 || >=26.1.0 >=22.19.0"}}) {
        SCOPED_TRACE(engine::tool_id(c.tool));
        EXPECT_NE(engine::node_prereq_step_mac(s, c.tool).command.find("range=\"" + c.range + "\""), std::string::npos);
        EXPECT_NE(engine::node_prereq_step_linux(s, c.tool).command.find("range=\"" + c.range + "\""),
                  std::string::npos);
        EXPECT_NE(engine::node_prereq_step(s, c.tool).command.find("'" + c.range + "' -split"), std::string::npos);
    }
}

TEST(InstallPlan, TheMacsSystemVersionPicksANodeItRunsOrSaysWhichMacOSTheToolNeeds) {
    const auto s = test_settings();
    struct Case {
        Semver macos;
        // The Node.js the step installs, and the pinned digests of its
        // arm64 and x64 archives, which the script picks by processor.
        std::string node;
        std::string arm64;
        std::string x64;
    };
    const std::string current_arm64(64, 'a');
    const std::string current_x64(64, 'b');
    const std::string legacy_arm64(64, 'f');
    const std::string legacy_x64(64, '1');
    for (const auto& c : {Case{{11, 7, 10}, "22.23.4", legacy_arm64, legacy_x64},
                          Case{{12, 7, 6}, "22.23.4", legacy_arm64, legacy_x64},
                          Case{{13, 4, 1}, "22.23.4", legacy_arm64, legacy_x64},
                          Case{{13, 5, 0}, "24.22.3", current_arm64, current_x64},
                          Case{{15, 1, 0}, "24.22.3", current_arm64, current_x64}}) {
        const std::string macos = engine::version_text(c.macos);
        SCOPED_TRACE("macOS " + macos);
        EXPECT_EQ(engine::mac_node_version(c.macos), c.node);
        const engine::PlanContext context{.node_version = no_node, .proxy_detected = false, .macos_version = c.macos};
        for (const auto tool : {Tool::claude_code, Tool::codex}) {
            const auto plan = engine::install_plan(tool, Platform::macos, context, s);
            ASSERT_EQ(plan.steps.size(), 2u) << engine::tool_id(tool);
            const auto& script = plan.steps[0].command;
            EXPECT_EQ(plan.steps[0].title, node_step);
            EXPECT_NE(script.find("nd=\"$base/node-v" + c.node + "-$os-$arch\""), std::string::npos);
            EXPECT_NE(script.find("https://node.example.test/dist/v" + c.node), std::string::npos);
            EXPECT_NE(script.find("arch=arm64; pinned=\"" + c.arm64 + "\""), std::string::npos);
            EXPECT_NE(script.find("arch=x64; pinned=\"" + c.x64 + "\""), std::string::npos);
            EXPECT_EQ(plan.notices, (std::vector<std::string>{vpn, node_full}));
        }
        // OpenClaw needs Node.js 24, which needs macOS 13.5: below, nothing is installed.
        const auto openclaw = engine::install_plan(Tool::openclaw, Platform::macos, context, s);
        if (c.node == "22.23.4") {
            const std::string sentence = "OpenClaw 需要 macOS 13.5 或更新的系统才能运行,这台 Mac 是 macOS " +
                                         std::string(c.macos.patch ? macos : macos.substr(0, macos.rfind('.'))) +
                                         ",请先升级 macOS 再来安装。";
            ASSERT_EQ(openclaw.steps.size(), 1u);
            EXPECT_EQ(openclaw.steps[0].explain, sentence);
            EXPECT_EQ(openclaw.steps[0].command, "printf '%s\\n' 'qelvo: " + sentence + "' >&2; exit 1");
            EXPECT_EQ(openclaw.steps[0].provides_command, "");
            EXPECT_EQ(openclaw.notices, (std::vector<std::string>{vpn, sentence}));
        } else {
            ASSERT_EQ(openclaw.steps.size(), 2u);
            EXPECT_NE(openclaw.steps[0].command.find("node-v24.22.3"), std::string::npos);
            EXPECT_EQ(openclaw.steps[1].title, "安装 OpenClaw");
        }
    }
}

TEST(InstallPlan, AnOldMacWithANodeThatRunsTheToolJustInstallsIt) {
    const engine::PlanContext context{.node_version = Semver{24, 16, 0}, .proxy_detected = false,
                                      .macos_version = Semver{12, 7, 6}};
    const auto plan = engine::install_plan(Tool::openclaw, Platform::macos, context, test_settings());
    ASSERT_EQ(plan.steps.size(), 1u);
    EXPECT_EQ(plan.steps[0].title, "安装 OpenClaw");
}

TEST(InstallPlan, TheMacsVersionMattersOnMacOSOnly) {
    const engine::PlanContext context{.node_version = no_node, .proxy_detected = false,
                                      .macos_version = Semver{11, 7, 0}};
    for (const auto platform : {Platform::linux, Platform::windows}) {
        const auto plan = engine::install_plan(Tool::openclaw, platform, context, test_settings());
        ASSERT_EQ(plan.steps.size(), 2u);
        EXPECT_EQ(plan.steps[0].title, node_step);
        EXPECT_EQ(plan.steps[0].command.find("22.23.4"), std::string::npos);
    }
    EXPECT_EQ(engine::mac_node_version(std::nullopt), engine::portable_node_version);
}

TEST(InstallPlanJson, IsCompactWithKeysInOrderAndEnvAsPairs) {
    const auto plan = engine::install_plan(Tool::codex, Platform::macos, {node_24, false}, test_settings());
    EXPECT_EQ(nlohmann::ordered_json(plan).dump(),
              R"({"tool":"codex","platform":"macos","steps":[{"title":"安装 Codex","explain":"从国内镜像下载并安装 Codex,装好后在终端输入 codex 就能用。","command":"npm install -g @openai/codex --allow-scripts=@openai/codex","env":[["npm_config_registry","https://npm.example.test"],["npm_config_fetch_retries","4"],["npm_config_fetch_retry_mintimeout","2000"],["npm_config_fetch_retry_maxtimeout","30000"],["npm_config_fetch_timeout","300000"]],"optional":false}],"notices":["安装时请关闭 VPN / 加速器。我们已经用国内镜像加速,挂梯子反而可能装不上。"]})");
    const auto windows = engine::install_plan(Tool::hermes, Platform::windows, {}, test_settings());
    EXPECT_EQ(nlohmann::ordered_json(windows)["platform"], "windows");
    EXPECT_EQ(nlohmann::ordered_json(windows)["steps"][0]["env"], nlohmann::ordered_json::array());
}

}  // namespace
