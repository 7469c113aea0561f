// The Connect models view in the real window: what it shows for a typed
// address, what it sends to a relay on 127.0.0.1, OpenClaw without a model,
// and an apply that fails part way. Each phase is photographed at 1000×720
// and 880×600 into build/.../window/connect-models.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "models_relay.hpp"
#include "page_wait.hpp"
#include "test_files.hpp"
#include "webdriver.hpp"
#include "window_shots.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using window_test::read_file;
using window_test::write_file;

class ConnectModelsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-connect-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path tools = root / "tools";
        write_file(tools / "claude", "#!/bin/sh\necho '2.1.348 (Claude Code)'\n", true);
        write_file(tools / "codex", "#!/bin/sh\necho 'codex-cli 0.177.3'\n", true);
        write_file(tools / "openclaw", "#!/bin/sh\necho 'OpenClaw 2026.9.6'\n", true);
        write_file(home() / ".bash_profile", "export PATH=\"" + tools.string() + ":$PATH\"\n");
        relay = std::make_unique<window_test::ModelsRelay>();
        const char* path = std::getenv("PATH");
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + home().string(), "SHELL=/bin/bash",
                                     "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                     "http_proxy=", "https_proxy=", "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=",
                                     "ALL_PROXY=", "no_proxy=*"});
    }

    static void TearDownTestSuite() {
        driver.reset();
        relay.reset();
        fs::remove_all(root);
    }

    static fs::path home() { return root / "home"; }

    static std::string relay_address() { return "127.0.0.1:" + std::to_string(relay->port()); }

    static void wait_for(const std::string& expression) { window_test::wait_for(*driver, expression); }

    static json texts(const std::string& css) { return window_test::texts(*driver, css); }

    /// Empties the field, then types `text` into it key by key.
    static void type_into(const std::string& css, const std::string& text) {
        driver->execute("const field = document.querySelector(arguments[0]); field.value = '';"
                        "field.dispatchEvent(new Event('input', { bubbles: true }));",
                        json::array({css}));
        driver->type(driver->find(css), text);
        wait_for("document.querySelector(" + json(css).dump() + ").value === " + json(text).dump());
    }

    /// Saves the window at both sizes, `focus` scrolled to the middle.
    static void shoot(const std::string& name, const std::string& focus) {
        window_test::shoot_both_sizes(*driver, fs::path(ARTIFACT_DIR) / "connect-models", name, focus,
                                      [](const std::string& expression) { wait_for(expression); });
    }

    static inline fs::path root;
    static inline std::unique_ptr<window_test::ModelsRelay> relay;
    static inline std::unique_ptr<e2e::WebDriver> driver;
};

TEST_F(ConnectModelsWindow, SendsTheRootAndReportsEachTool) {
    // The view ticks the tools installed when it opens: wait for detection.
    wait_for("document.querySelectorAll('.installed-card').length === 3");
    driver->click(driver->find(".tab[data-zone='relay']"));
    wait_for("document.querySelector('[data-view=relay]')");
    driver->click(driver->find(".connect-row[data-relay='custom']"));
    wait_for("document.querySelector('.custom-address')");

    // Typed without a scheme and with /v1: the field says what will be used.
    type_into(".custom-address", relay_address() + "/v1/");
    EXPECT_EQ(texts(".address-note"), json::array({"实际使用的地址:https://" + relay_address()}));
    shoot("01-address-without-scheme", ".custom-address");

    // Another scheme: refused under the field, and no request leaves.
    type_into(".custom-address", "ftp://" + relay_address());
    type_into(".key-field", "sk-window");
    EXPECT_EQ(texts(".address-note.refused"), json::array({"中转站地址只能用 http:// 或 https:// 开头。"}));
    EXPECT_EQ(driver->execute("return document.querySelector('.fetch-button').disabled;"), true);
    driver->execute("document.querySelector('.key-field').dispatchEvent("
                    "new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));");
    shoot("02-address-refused", ".custom-address");
    EXPECT_EQ(relay->take_seen(), std::vector<std::string>{});

    // A relay that offers only a blank model id: nothing to choose, so the
    // OpenClaw row says it will be left out, and it cannot be ticked.
    relay->offer(json::array({{{"id", " "}}}));
    type_into(".custom-address", "http://" + relay_address() + "/v1/");
    EXPECT_EQ(texts(".address-note"), json::array({"实际使用的地址:http://" + relay_address()}));
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]')");
    EXPECT_EQ(relay->take_seen(), std::vector<std::string>{"/v1/models Bearer sk-window"});
    EXPECT_EQ(texts(".model-select + .field-hint"), json::array({"共 0 个可用模型。不确定就用默认的,通常是最好的那个。"}));
    EXPECT_EQ(texts(".connect-tool-hold"),
              json::array({"必须选定一个模型才能用;上面还没有可选的模型,这次先不配置它。"}));
    EXPECT_EQ(driver->execute("return [...document.querySelectorAll('.connect-tool input')].map((box) => "
                              "[box.closest('.connect-tool').dataset.tool, box.checked, box.disabled]);"),
              json::parse(R"([["claude-code",true,false],["codex",true,false],["openclaw",false,true]])"));
    EXPECT_EQ(texts(".apply-button"), json::array({"一键配好（2 个工具）"}));
    shoot("03-openclaw-needs-a-model", ".connect-tool[data-tool='openclaw']");

    // With a model, Codex's file broken: Claude Code is configured with the
    // root, Codex fails and OpenClaw is not tried; the box says all three.
    write_file(home() / ".codex" / "config.toml", "model_provider = = \"broken\"\n");
    relay->offer(json::array({{{"id", "gpt-5-codex"}, {"display_name", "GPT-5 Codex"}}}));
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]') && !document.querySelector('.connect-tool-hold')");
    EXPECT_EQ(texts(".apply-button"), json::array({"一键配好（3 个工具）"}));
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=error]')");
    const json lines = texts(".report-line");
    ASSERT_EQ(lines.size(), 3u) << lines.dump();
    EXPECT_EQ(lines[0], "Claude Code 已经配好,现在就能用上你选的模型。");
    EXPECT_TRUE(lines[1].get<std::string>().starts_with("Codex 没配好:写配置失败:")) << lines[1];
    EXPECT_EQ(lines[2], "OpenClaw 还没有配置:前一个工具出错后就停下了。");
    EXPECT_EQ(texts(".connect-done"), json::array());
    const json claude = json::parse(read_file(home() / ".claude" / "settings.json"));
    EXPECT_EQ(claude["env"]["ANTHROPIC_BASE_URL"], "http://" + relay_address());
    EXPECT_FALSE(fs::exists(home() / ".openclaw" / "openclaw.json"));
    shoot("04-apply-failed-part-way", ".connect-error");
    EXPECT_EQ(relay->take_seen(), std::vector<std::string>{"/v1/models Bearer sk-window"});

    // Codex's file mended, no model again: the two others are configured and
    // the done box says OpenClaw was left out.
    fs::remove(home() / ".codex" / "config.toml");
    relay->offer(json::array({{{"id", ""}}}));
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]') && document.querySelector('.connect-tool-hold')");
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=done]')");
    EXPECT_EQ(texts(".connect-done-title"), json::array({"配好了!Claude Code、Codex 现在就能用上你选的模型。"}));
    EXPECT_EQ(texts(".connect-done-note"), json::array({"OpenClaw 这次没有配置:必须选定一个模型才能用。"}));
    EXPECT_EQ(texts(".configured-mark"), json::array({"已配好", "已配好"}));
    EXPECT_TRUE(fs::exists(home() / ".codex" / "config.toml"));
    EXPECT_FALSE(fs::exists(home() / ".openclaw" / "openclaw.json"));
    shoot("05-done-without-openclaw", ".connect-done");
}

}  // namespace
