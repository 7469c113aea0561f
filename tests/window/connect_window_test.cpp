// The Connect models view in the real window: what it shows for a typed
// address, what it sends to a relay on 127.0.0.1, the cause of a failed
// fetch, OpenClaw without a model, an apply that fails part way, the tries
// after an apply with their next steps and the marks that say what is true,
// an address changed after the models came, 试一下 on My tools with a
// verdict's way back to Connect models, and two saved relays with the tools
// switched between them. Each phase is photographed at 1000×720 and 880×600 into
// build/.../window/connect-models.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>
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

// What the tools print in their one-shot modes, one JSON event a line.
const std::string claude_works =
    R"j({"type":"result","subtype":"success","is_error":false,"num_turns":1,"result":"你好!"})j" "\n";
const std::string claude_wrong_key =
    R"j({"type":"result","subtype":"success","is_error":true,"api_error_status":401,)j"
    R"j("result":"Failed to authenticate. API Error: 401 {\"error\":{\"message\":\"无效的令牌\"}}"})j" "\n";
const std::string codex_works = R"j({"type":"thread.started","thread_id":"t1"})j" "\n"
                                R"j({"type":"turn.started"})j" "\n"
                                R"j({"type":"item.completed","item":{"id":"item_0","type":"agent_message","text":"你好!"}})j" "\n"
                                R"j({"type":"turn.completed","usage":{"input_tokens":12,"output_tokens":5}})j" "\n";
const std::string codex_no_channel =
    R"j({"type":"thread.started","thread_id":"t1"})j" "\n"
    R"j({"type":"turn.started"})j" "\n"
    R"j({"type":"error","message":"unexpected status 503 Service Unavailable: 当前分组 default 下对于模型 gpt-5-codex 无可用渠道"})j" "\n"
    R"j({"type":"turn.failed","error":{"message":"unexpected status 503 Service Unavailable: 当前分组 default 下对于模型 gpt-5-codex 无可用渠道"}})j" "\n";
const std::string codex_unreachable =
    R"j({"type":"thread.started","thread_id":"t1"})j" "\n"
    R"j({"type":"error","message":"stream disconnected before completion: error sending request for url (http://127.0.0.1:9/v1/responses)"})j" "\n"
    R"j({"type":"turn.failed","error":{"message":"stream disconnected before completion: error sending request for url (http://127.0.0.1:9/v1/responses)"}})j" "\n";
const std::string codex_wrong_key =
    R"j({"type":"thread.started","thread_id":"t1"})j" "\n"
    R"j({"type":"error","message":"unexpected status 401 Unauthorized: 无效的令牌"})j" "\n"
    R"j({"type":"turn.failed","error":{"message":"unexpected status 401 Unauthorized: 无效的令牌"}})j" "\n";
const std::string openclaw_works = R"j({"outputs":[{"text":"你好!"}]})j" "\n";
const std::string wrong_model_text = "中转站上没有这个模型,请回到第三步换一个模型,再点「一键配好」。";

class ConnectModelsWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-connect-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path tools = root / "tools";
        // Each tool prints its version, or, asked for its one-shot answer,
        // waits while the test holds the tries and then prints the answer the
        // test gave it, in the tool's own output form.
        for (const auto& [program, tool, version, one_shot] :
             {std::tuple{"claude", "claude-code", "2.1.348 (Claude Code)", "-p"},
              std::tuple{"codex", "codex", "codex-cli 0.177.3", "exec"},
              std::tuple{"openclaw", "openclaw", "OpenClaw 2026.9.6", "infer"}}) {
            const fs::path answer = root / "answers" / tool;
            write_file(tools / program,
                       std::string("#!/bin/sh\n[ \"$1\" = ") + one_shot + " ] || { echo '" + version +
                           "'; exit 0; }\ni=0\nwhile [ -e '" + hold_file().string() +
                           "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\ncat '" + answer.string() +
                           ".out'\nexit \"$(cat '" + answer.string() + ".code')\"\n",
                       true);
        }
        write_file(home() / ".bash_profile", "export PATH=\"" + tools.string() + ":$PATH\"\n");
        relay = std::make_unique<window_test::ModelsRelay>();
        const char* path = std::getenv("PATH");
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + home().string(), "SHELL=/bin/bash", window_test::no_session_bus,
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

    /// While this file exists, every try waits.
    static fs::path hold_file() { return root / "hold-tries"; }
    static void hold_tries() { write_file(hold_file(), ""); }
    static void release_tries() { fs::remove(hold_file()); }

    /// What `tool`'s one-shot mode prints next, and its exit status.
    static void answer_as(const std::string& tool, const std::string& out, int code) {
        write_file(root / "answers" / (tool + ".out"), out);
        write_file(root / "answers" / (tool + ".code"), std::to_string(code));
    }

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

    // https to a relay that speaks http: the box names that cause, in place
    // of a general word about the network, and says nothing of a VPN.
    type_into(".custom-address", "https://" + relay_address());
    // In a small window the box appears below the fold: it is brought into view.
    driver->set_window_size(880, 600);
    wait_for("innerWidth === 880 && innerHeight === 600");
    driver->execute("document.querySelector('.fetch-button').scrollIntoView({ block: 'end' });");
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('.connect-error-check')?.textContent.includes('换成 http://')");
    wait_for("document.querySelector('.connect-error').getBoundingClientRect().bottom <= "
             "document.querySelector('.content').getBoundingClientRect().bottom + 1");
    EXPECT_EQ(texts(".connect-error-check"),
              json::array({"网络检查:用 https:// 连不上这个中转站,换成 http:// 却能连上:它多半只支持 http。请把地址改成 http://" +
                           relay_address() + " 再点「获取模型」。"}));
    EXPECT_EQ(driver->execute("return document.querySelector('.connect-error').textContent.includes('VPN');"), false);
    shoot("02b-https-against-http", ".connect-error");
    relay->take_seen();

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
    window_test::wait_still(*driver, ".apply-button");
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
    // tried at once; the box waits for their answers.
    fs::remove(home() / ".codex" / "config.toml");
    relay->offer(json::array({{{"id", ""}}}));
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]') && document.querySelector('.connect-tool-hold')");
    answer_as("claude-code", claude_works, 0);
    answer_as("codex", codex_no_channel, 1);
    hold_tries();
    window_test::wait_still(*driver, ".apply-button");
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=done]') && document.querySelectorAll('.try-status.trying').length === 2");
    EXPECT_EQ(texts(".try-status-text"), json::array({"正在试用…", "正在试用…"}));
    EXPECT_EQ(texts(".connect-done-title"), json::array({"设置已经写好,正在试用每个工具…"}));
    EXPECT_EQ(texts(".connect-done-note"), json::array({"OpenClaw 这次没有配置:必须选定一个模型才能用。"}));
    // Written, not yet answered: not 已配好.
    EXPECT_EQ(texts(".configured-mark"), json::array({"已写入,正在试用", "已写入,正在试用"}));
    // The seconds waited show while a try runs.
    wait_for("document.querySelectorAll('.try-waited').length === 2");
    for (const auto& waited : texts(".try-waited")) {
        EXPECT_TRUE(waited.get<std::string>().starts_with("已等 ")) << waited;
    }
    EXPECT_TRUE(fs::exists(home() / ".codex" / "config.toml"));
    EXPECT_FALSE(fs::exists(home() / ".openclaw" / "openclaw.json"));
    shoot("05-trying", ".connect-done");

    // Claude Code answers, Codex's relay has no channel for the model: 配好了
    // for Claude Code alone, and Codex's next step is step three.
    release_tries();
    wait_for("!document.querySelector('.try-status.trying')");
    EXPECT_EQ(texts(".connect-tool[data-tool='claude-code'] .try-status-text"), json::array({"能用了"}));
    EXPECT_EQ(texts(".connect-tool[data-tool='codex'] .try-status-text"), json::array({json(wrong_model_text)}));
    // Trying again cannot help a model the relay will not serve: the change is offered instead.
    EXPECT_EQ(texts(".connect-tool[data-tool='codex'] .try-retry"), json::array());
    EXPECT_EQ(texts(".connect-tool[data-tool='codex'] .try-change"), json::array({"换模型"}));
    EXPECT_EQ(texts(".configured-mark"), json::array({"已配好", "已写入,试用没通过"}));
    EXPECT_NE(texts(".connect-tool[data-tool='codex'] .try-detail").at(0).get<std::string>().find("无可用渠道"),
              std::string::npos);
    EXPECT_EQ(texts(".connect-done-title"), json::array({"配好了!Claude Code 现在就能用上你选的模型。"}));
    EXPECT_EQ(texts(".connect-done-step-text"), json::array({json("Codex:" + wrong_model_text)}));
    EXPECT_EQ(texts(".connect-done .next-step"), json::array({"回到第三步换模型"}));
    shoot("06-one-works-one-wrong-model", ".connect-done");
    // No model to choose here: the step starts by fetching the list again.
    driver->click(driver->find(".connect-done .next-step"));
    wait_for("document.activeElement === document.querySelector('.fetch-button')");

    // The relay has the channel now: the list fetched again, 一键配好 writes
    // and tries both again.
    answer_as("codex", codex_works, 0);
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]')");
    EXPECT_EQ(texts(".connect-done"), json::array());
    window_test::wait_still(*driver, ".apply-button");
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=done]') && !document.querySelector('.try-status.trying')");
    EXPECT_EQ(texts(".try-status-text"), json::array({"能用了", "能用了"}));
    EXPECT_EQ(texts(".connect-done-title"), json::array({"配好了!Claude Code、Codex 现在就能用上你选的模型。"}));
    EXPECT_EQ(texts(".connect-done-step"), json::array());
    EXPECT_EQ(texts(".connect-done-note"), json::array({"OpenClaw 这次没有配置:必须选定一个模型才能用。"}));
    shoot("08-both-work", ".connect-done");

    // Neither answers: no 配好了; the key's step focuses the key field, the
    // network check asks the relay the tools were given.
    answer_as("claude-code", claude_wrong_key, 1);
    answer_as("codex", codex_unreachable, 1);
    relay->take_seen();
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=done]') && document.querySelectorAll('.connect-done-step').length === 2");
    EXPECT_EQ(texts(".connect-done-title"), json::array({"设置已经写好,可是还没有一个工具试用通过。"}));
    EXPECT_EQ(texts(".connect-done-step-text"),
              json::array({"Claude Code:中转站不认这个密钥,请回到第二步重新粘贴密钥,再点「一键配好」。",
                           "Codex 连不上中转站,请先做一次网络检查。"}));
    EXPECT_EQ(texts(".connect-done .next-step"), json::array({"回到第二步改密钥", "去做网络检查"}));
    EXPECT_EQ(texts(".connect-tool[data-tool='claude-code'] .try-change"), json::array({"改密钥"}));
    EXPECT_EQ(texts(".connect-tool[data-tool='codex'] .try-retry"), json::array({"重试"}));
    driver->click(driver->find(".connect-done-step[data-tool='codex'] .next-step"));
    wait_for("document.querySelector('.network-check')?.textContent === '网络检查:网络正常,可以直接使用。'");
    EXPECT_EQ(relay->take_seen(), std::vector<std::string>{"/v1/models "});
    driver->click(driver->find(".connect-done-step[data-tool='claude-code'] .next-step"));
    wait_for("document.activeElement === document.querySelector('.key-field')");
    shoot("09-none-works", ".connect-done");

    // The network is back: 重试 on Codex's row tries it alone and leaves its box ticked.
    answer_as("codex", codex_works, 0);
    hold_tries();
    driver->click(driver->find(".connect-tool[data-tool='codex'] .try-retry"));
    wait_for("document.querySelectorAll('.try-status.trying').length === 1");
    EXPECT_EQ(texts(".connect-tool[data-tool='codex'] .try-status-text"), json::array({"正在试用…"}));
    EXPECT_EQ(driver->execute("return document.querySelector(\".connect-tool[data-tool='codex'] input\").checked;"), true);
    shoot("07-retrying", ".connect-tool[data-tool='codex']");
    release_tries();
    wait_for("!document.querySelector('.try-status.trying')");
    EXPECT_EQ(texts(".connect-done-title"), json::array({"配好了!Codex 现在就能用上你选的模型。"}));

    // The address changed after the models came: back to 获取模型, nothing
    // written until they are fetched from the new one.
    const std::string codex_file = read_file(home() / ".codex" / "config.toml");
    type_into(".custom-address", "http://127.0.0.1:9/");
    wait_for("document.querySelector('[data-status=idle]')");
    EXPECT_EQ(texts(".apply-button"), json::array());
    EXPECT_EQ(texts(".connect-done"), json::array());
    EXPECT_EQ(texts(".configured-mark"), json::array());
    EXPECT_EQ(driver->execute("return document.querySelector('.fetch-button').disabled;"), false);
    shoot("09b-address-changed", ".key-row");
    EXPECT_EQ(read_file(home() / ".codex" / "config.toml"), codex_file);

    // My tools: the two connected tools' cards have 试一下 (OpenClaw's file
    // names no relay); each tries in place.
    driver->click(driver->find(".tab[data-zone='home']"));
    wait_for("document.querySelectorAll('.card-try-button').length === 2");
    EXPECT_EQ(driver->execute("return [...document.querySelectorAll('.card-try-button')].map((b) => "
                              "b.closest('.installed-card').dataset.tool);"),
              json::parse(R"(["claude-code","codex"])"));
    answer_as("claude-code", claude_works, 0);
    answer_as("codex", codex_wrong_key, 1);
    hold_tries();
    driver->click(driver->find(".installed-card[data-tool='codex'] .card-try-button"));
    wait_for("document.querySelectorAll('.installed-card .try-status.trying').length === 1");
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .try-status-text"), json::array({"正在试用…"}));
    shoot("10-home-trying", ".installed-card[data-tool='codex']");
    release_tries();
    wait_for("!document.querySelector('.try-status.trying')");
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .try-status-text"),
              json::array({"中转站不认这个密钥,请回到第二步重新粘贴密钥,再点「一键配好」。"}));
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .try-retry"), json::array());
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .next-step"), json::array({"去「连接模型」改密钥"}));
    driver->click(driver->find(".installed-card[data-tool='claude-code'] .card-try-button"));
    wait_for("document.querySelector(\".installed-card[data-tool='claude-code'] .try-status.works\")");
    EXPECT_EQ(texts(".installed-card[data-tool='claude-code'] .try-status-text"), json::array({"能用了"}));
    // Once it worked, 试一下 is there again.
    EXPECT_EQ(texts(".installed-card[data-tool='claude-code'] .card-try-button"), json::array({"试一下"}));
    shoot("11-home-tried", ".installed-card[data-tool='codex']");
    // OpenClaw is installed, its file names no relay: marked, with 去连接.
    EXPECT_EQ(texts(".installed-card[data-tool='openclaw'] .unconnected-chip"), json::array({"还没连上模型"}));
    EXPECT_EQ(texts(".installed-card[data-tool='openclaw'] .card-connect"), json::array({"去连接"}));
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .unconnected-chip"), json::array());
    shoot("11b-home-not-connected", ".installed-card[data-tool='openclaw']");

    // The key verdict leads to Connect models on Codex's own relay, at the
    // key, only Codex ticked.
    driver->click(driver->find(".installed-card[data-tool='codex'] .next-step"));
    wait_for("document.querySelector('.tab.current').dataset.zone === 'relay'");
    wait_for("document.activeElement === document.querySelector('.key-field')");
    EXPECT_EQ(driver->execute("return document.querySelector(\".connect-row[data-relay='custom'] input\").checked;"), true);
    EXPECT_EQ(driver->execute("return document.querySelector('.custom-address').value;"), "http://" + relay_address());
    EXPECT_EQ(driver->execute("return document.querySelector('.key-field').value;"), "");
    EXPECT_EQ(texts(".resume-note"),
              json::array({"Codex 现在连的是 http://" + relay_address() +
                           ",它说密钥不对。请把新的密钥粘贴到下面,点「获取模型」,再点「一键配好」。"}));
    shoot("12-verdict-to-key", ".key-row");
    relay->offer(json::array({{{"id", "gpt-5-codex"}, {"display_name", "GPT-5 Codex"}}}));
    type_into(".key-field", "sk-again");
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]')");
    EXPECT_EQ(driver->execute("return [...document.querySelectorAll('.connect-tool input')].filter((box) => box.checked)"
                              ".map((box) => box.closest('.connect-tool').dataset.tool);"),
              json::parse(R"(["codex"])"));
    EXPECT_EQ(relay->take_seen(), std::vector<std::string>{"/v1/models Bearer sk-again"});
}

/// The id of the saved relay still named after `host`.
std::string saved_relay_id(e2e::WebDriver& driver, const std::string& host) {
    return driver
        .execute("return [...document.querySelectorAll('.saved-relay')].find((card) => "
                 "card.querySelector('.saved-relay-name').textContent === arguments[0])?.dataset.savedRelay ?? '';",
                 json::array({host}))
        .get<std::string>();
}

/// Two relays on 127.0.0.1 saved through Connect models: A (the fixture's)
/// serves every API and publishes a balance, B has no Responses API.
class SavedRelaysWindow : public ConnectModelsWindow {
protected:
    void SetUp() override {
        // A fresh page: what an earlier step said once is not remembered.
        driver->execute("window.reloading = true; location.reload();");
        wait_for("!window.reloading && document.querySelectorAll('.installed-card').length === 3");
        relay->serve({"/v1/messages", "/v1/responses", "/v1/chat/completions"}, true);
        relay->offer(json::array({{{"id", "gpt-5-codex"}, {"display_name", "GPT-5 Codex"}}, {{"id", "claude-sonnet-4-5"}}}));
        m_other.serve({"/v1/messages", "/v1/chat/completions"}, false);
        m_other.offer(json::array({{{"id", "glm-4.6"}}}));
        host_a = relay_address();
        host_b = "127.0.0.1:" + std::to_string(m_other.port());
        // Each relay whose models were fetched is saved.
        driver->click(driver->find(".tab[data-zone='relay']"));
        wait_for("document.querySelector('[data-view=relay]')");
        driver->click(driver->find(".connect-row[data-relay='custom']"));
        for (const auto& [host, key] : {std::pair{host_a, "sk-relay-a"}, std::pair{host_b, "sk-relay-b"}}) {
            type_into(".custom-address", "http://" + host);
            type_into(".key-field", key);
            driver->click(driver->find(".fetch-button"));
            wait_for("document.querySelector('[data-status=fetched]')");
            wait_for("[...document.querySelectorAll('.saved-relay-name')].some((name) => name.textContent === " +
                     json(host).dump() + ")");
        }
        wait_for("!document.querySelector('.saved-relay-saving')");
        const std::string id_a = saved_relay_id(*driver, host_a);
        const std::string id_b = saved_relay_id(*driver, host_b);
        ASSERT_NE(id_a, "");
        ASSERT_NE(id_b, "");
        card_a = ".saved-relay[data-saved-relay='" + id_a + "']";
        card_b = ".saved-relay[data-saved-relay='" + id_b + "']";
    }

    /// Checks both relays and waits for every verdict.
    static void check_both(const std::string& first, const std::string& second) {
        driver->click(driver->find(first + " .check-relay"));
        driver->click(driver->find(second + " .check-relay"));
        wait_for("document.querySelectorAll('.saved-relay .verdict').length === 8");
    }

    window_test::ModelsRelay m_other;
    std::string host_a;
    std::string host_b;
    std::string card_a;
    std::string card_b;
};

TEST_F(SavedRelaysWindow, ListsChecksRenamesAndRemovesThem) {
    // Named after its host, a relay shows the host once.
    EXPECT_EQ(texts(".saved-relay-name"), json::array({host_a, host_b}));
    EXPECT_EQ(texts(".saved-relay-facts"), json::array({"2 个模型", "1 个模型"}));
    // No keychain in this session: the key went to a file, said once; a key is never shown.
    EXPECT_EQ(texts(".key-notice span").size(), 1u);
    EXPECT_EQ(driver->execute("return document.body.innerText.includes('sk-relay');"), false);
    EXPECT_EQ(read_file(home() / ".config" / "harbix" / "relays.json").find("sk-relay"), std::string::npos);
    shoot("13-two-relays-saved", ".saved-relays");
    driver->click(driver->find(".key-notice button"));
    wait_for("!document.querySelector('.key-notice')");

    driver->click(driver->find(card_b + " .rename-relay"));
    wait_for("document.querySelector('.rename-field')");
    type_into(".rename-field", "备用的");
    driver->click(driver->find(".save-name"));
    wait_for("document.querySelector(\"" + card_b + " .saved-relay-name\")?.textContent === '备用的'");
    // Renamed, it shows its host beside the name.
    EXPECT_EQ(texts(card_b + " .saved-relay-facts"), json::array({host_b + " · 1 个模型"}));

    // B cannot serve Codex; A serves all and has a balance.
    check_both(card_b, card_a);
    EXPECT_EQ(texts(card_a + " .saved-relay-facts"), json::array({"2 个模型 · 余额 12.5"}));
    EXPECT_EQ(texts(card_a + " .verdict.refused"), json::array());
    EXPECT_EQ(texts(card_b + " .verdict.refused"), json::array({"Codex:这个中转站不支持 Codex 需要的 Responses 接口"}));
    for (const auto& line : texts(card_b + " .verdict.works")) {
        EXPECT_NE(line.get<std::string>().find(":能用 · 首字 "), std::string::npos) << line;
    }
    EXPECT_EQ(texts(card_b + " .switch-one[data-tool='codex']"), json::array({"Codex 用不了"}));
    shoot("14-relays-checked", card_b);

    // Removing asks first; B, used by no tool, goes.
    driver->click(driver->find(card_b + " .remove-relay"));
    wait_for("document.querySelector('.saved-relay-question')");
    EXPECT_EQ(texts(".saved-relay-question"), json::array({"删掉「备用的」?它的密钥也会从这台电脑上删掉。"}));
    shoot("15-remove-asks", ".saved-relay-confirm");
    driver->click(driver->find(".confirm-remove"));
    wait_for("!document.querySelector(\"" + card_b + "\")");
}

// Off until its set-up saves a relay removed by the step before (its card never came back within 90 s).
TEST_F(SavedRelaysWindow, PointsTheToolsAtOneRelayOrTheOtherAndTriesThem) {
    check_both(card_a, card_b);
    // Every tool to B with one click: Codex stays where it was, saying why;
    // the others are written and tried.
    answer_as("claude-code", claude_works, 0);
    answer_as("openclaw", openclaw_works, 0);
    answer_as("codex", codex_works, 0);
    driver->click(driver->find(card_b + " .switch-all"));
    wait_for("document.querySelectorAll(\"" + card_b + " .switched-row\").length === 3 && "
             "document.querySelectorAll(\"" + card_b + " .try-status.works\").length === 2");
    EXPECT_EQ(texts(card_b + " .switched-failed"), json::array({"没有换:这个中转站不支持 Codex 需要的 Responses 接口"}));
    EXPECT_EQ(texts(card_b + " .saved-relay-users"), json::array({"Claude Code、OpenClaw 在用它"}));
    const json claude_b = json::parse(read_file(home() / ".claude" / "settings.json"));
    EXPECT_EQ(claude_b["env"]["ANTHROPIC_BASE_URL"], "http://" + host_b);
    // What the files name, read again after the switch.
    wait_for("[...document.querySelectorAll('.connect-current-line')].some((line) => line.textContent === " +
             json("Claude Code · http://" + host_b).dump() + ")");
    EXPECT_EQ(driver->execute("return document.body.innerText.includes('sk-relay');"), false);
    shoot("16-switched-to-b", card_b);

    // All back to A, each tried.
    driver->click(driver->find(card_a + " .switch-all"));
    wait_for("document.querySelectorAll(\"" + card_a + " .try-status.works\").length === 3");
    EXPECT_EQ(texts(card_a + " .saved-relay-users"), json::array({"Claude Code、Codex、OpenClaw 在用它"}));
    EXPECT_EQ(texts(card_b + " .saved-relay-users"), json::array({"还没有工具在用它"}));
    const json claude_a = json::parse(read_file(home() / ".claude" / "settings.json"));
    EXPECT_EQ(claude_a["env"]["ANTHROPIC_BASE_URL"], "http://" + host_a);
    shoot("17-switched-back-to-a", card_a);

    // Removing A, which the tools use, offers to move them to B first.
    driver->click(driver->find(card_a + " .remove-relay"));
    wait_for("document.querySelector('.move-then-remove')");
    EXPECT_EQ(texts(".move-then-remove").size(), 1u);
    shoot("18-remove-asks-with-tools", ".saved-relay-confirm");
    driver->click(driver->find(card_a + " .saved-relay-confirm .btn.quiet"));
    wait_for("!document.querySelector('.saved-relay-confirm')");

    // My tools names each tool's relay.
    driver->click(driver->find(".tab[data-zone='home']"));
    wait_for("document.querySelectorAll('.card-relay').length === 3");
    EXPECT_EQ(texts(".card-relay").size(), 3u);
    for (const auto& line : texts(".card-relay")) EXPECT_EQ(line, "中转站:" + host_a);
    shoot("19-home-names-relays", ".installed-card[data-tool='codex']");
}

}  // namespace
