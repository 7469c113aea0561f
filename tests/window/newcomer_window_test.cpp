// What a newcomer meets in the real window with every tool installed: Add
// tools leads on to 连接模型, the key hint opens the relay's site, the tools
// already connected are named, a double click applies once, every strip
// closes, and the keyboard alone reaches every control of every view with a
// ring in sight, never behind a dialog. Each state is photographed at
// 1000×720 and 880×600 into build/.../window/newcomer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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

class NewcomerWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-newcomer-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path tools = root / "tools";
        write_file(tools / "claude", "#!/bin/sh\necho '2.1.348 (Claude Code)'\n", true);
        write_file(tools / "codex", "#!/bin/sh\necho 'codex-cli 0.177.3'\n", true);
        write_file(tools / "openclaw", "#!/bin/sh\necho 'OpenClaw 2026.9.6'\n", true);
        write_file(tools / "hermes", "#!/bin/sh\necho 'Hermes Agent v1.2'\n", true);
        write_file(home() / ".bash_profile", "export PATH=\"" + tools.string() + ":$PATH\"\n");
        // The link opener records the address it was given.
        write_file(root / "programs" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + (root / "opened").string() + "\"\n",
                   true);
        // Claude Code already points at a relay of the user's own.
        write_file(home() / ".claude" / "settings.json", R"({"env": {"ANTHROPIC_BASE_URL": "https://mine.example/v1"}})");
        relay = std::make_unique<window_test::ModelsRelay>();
        relay->offer(json::array({{{"id", "gpt-5-codex"}}}));
        const char* path = std::getenv("PATH");
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + home().string(), "SHELL=/bin/bash", window_test::no_session_bus,
                                     "PATH=" + (root / "programs").string() + ":" +
                                         std::string(path != nullptr ? path : "/usr/bin:/bin"),
                                     "http_proxy=", "https_proxy=", "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=",
                                     "ALL_PROXY=", "no_proxy=*"});
    }

    static void TearDownTestSuite() {
        driver.reset();
        relay.reset();
        fs::remove_all(root);
    }

    static fs::path home() { return root / "home"; }

    static void wait_for(const std::string& expression) { window_test::wait_for(*driver, expression); }

    static json texts(const std::string& css) { return window_test::texts(*driver, css); }

    /// Presses Tab (Shift+Tab when `back`) on whatever has the focus.
    static void tab(bool back = false) { driver->press("\xEE\x80\x84", back); }

    /// The focused element: a name for it that lasts, its tag, class and
    /// text, whether its ring shows in honey, and whether it is in a dialog.
    static json focus() {
        return driver->execute(R"JS(
          const e = document.activeElement;
          if (!e || e === document.body) return { key: 'body' };
          e.dataset.kb ||= String((window.__kb = (window.__kb || 0) + 1));
          const s = getComputedStyle(e);
          return { key: e.dataset.kb, tag: e.tagName.toLowerCase(), cls: String(e.className),
                   text: e.textContent.trim().slice(0, 20),
                   ring: s.outlineStyle !== 'none' && s.outlineColor === 'rgb(246, 183, 60)' ||
                         s.boxShadow.includes('246, 183, 60'),
                   inDialog: Boolean(e.closest('.prompt-dialog')) };)JS");
    }

    /// Every control the keyboard should reach in the view now: shown, enabled,
    /// not taken out of the tab order, one radio per group (the checked one).
    static json tab_stops() {
        return driver->execute(R"JS(
          const all = [...document.querySelectorAll(
              'button, a[href], input, select, textarea, summary, [tabindex]')];
          return all.filter((e) => e.getClientRects().length > 0 && !e.disabled && e.tabIndex >= 0 &&
                                   !e.closest('[inert]') &&
                                   !(e.type === 'radio' && !e.checked &&
                                     document.querySelector(`input[name="${e.name}"]:checked`)))
                    .map((e) => (e.dataset.kb ||= String((window.__kb = (window.__kb || 0) + 1))));)JS");
    }

    /// Tabs from the zone's own tab round the whole page and back; every
    /// control is reached once with its ring showing. Answers what was reached.
    static json tab_round(const std::string& zone) {
        driver->execute("document.querySelector(arguments[0]).focus();",
                        json::array({".tab[data-zone='" + zone + "']"}));
        const json start = focus();
        const json expected = tab_stops();
        json reached = json::array({start});
        for (int press = 0; press < 200; ++press) {
            tab();
            const json now = focus();
            if (now["key"] == start["key"]) break;
            if (now["key"] == "body") continue;
            EXPECT_TRUE(now["ring"].get<bool>()) << zone << ": " << now.dump();
            reached.push_back(now);
        }
        json keys = json::array();
        for (const json& stop : reached) keys.push_back(stop["key"]);
        for (const json& key : expected) {
            EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end())
                << zone << ": never reached " << driver->execute("return document.querySelector("
                                                                 "`[data-kb=\"${arguments[0]}\"]`).outerHTML.slice(0, 160);",
                                                                 json::array({key}));
        }
        EXPECT_EQ(keys.size(), expected.size()) << zone << ": " << keys.dump() << " vs " << expected.dump();
        return reached;
    }

    /// Saves the window at both sizes, `focus` scrolled to the middle.
    static void shoot(const std::string& name, const std::string& focus_css) {
        window_test::shoot_both_sizes(*driver, fs::path(ARTIFACT_DIR) / "newcomer", name, focus_css,
                                      [](const std::string& expression) { wait_for(expression); });
    }

    static inline fs::path root;
    static inline std::unique_ptr<window_test::ModelsRelay> relay;
    static inline std::unique_ptr<e2e::WebDriver> driver;
};

TEST_F(NewcomerWindow, EveryStepLeadsOnAndTheKeyboardIsSeen) {
    wait_for("document.querySelectorAll('.installed-card').length === 4 && document.querySelector('.vpn-strip')");

    // Strips: the VPN strip closes and the view gets its height back.
    shoot("01-home-with-strip", ".hero-title");
    const json before = driver->execute("return document.querySelector('.content').clientHeight;");
    driver->click(driver->find(".vpn-strip .strip-close"));
    wait_for("!document.querySelector('.vpn-strip')");
    EXPECT_GT(driver->execute("return document.querySelector('.content').clientHeight;").get<int>(), before.get<int>());

    // The footer's check fails on the test build's address: a plain sentence,
    // the core's words folded under 详情, and a close that lasts until the next check.
    driver->click(driver->find(".footer-buttons button"));
    wait_for("document.querySelector('.update-strip[data-phase=error]')");
    const std::string strip = texts(".update-strip .strip-text")[0];
    EXPECT_TRUE(strip.starts_with("检查更新出错:")) << strip;
    EXPECT_EQ(texts(".strip-details summary"), json::array({"详情"}));
    EXPECT_EQ(driver->execute("return document.querySelector('.strip-details').open;"), false);
    driver->click(driver->find(".strip-details summary"));
    shoot("02-update-error-details", ".hero-title");
    driver->click(driver->find(".update-strip .strip-close"));
    wait_for("!document.querySelector('.update-strip')");
    driver->click(driver->find(".footer-buttons button"));
    wait_for("document.querySelector('.update-strip[data-phase=error]')");
    driver->click(driver->find(".update-strip .strip-close"));

    // Add tools with nothing left to add points on to 连接模型.
    driver->click(driver->find(".tab[data-zone='install']"));
    wait_for("document.querySelector('.add-connect')");
    EXPECT_EQ(texts(".add-next"), json::array());
    shoot("03-add-tools-all-installed", ".add-connect");

    // The download prompt takes the keyboard and gives it back.
    driver->execute("document.querySelector('.pick-row[data-tool=codex] .pick-gui-link').focus();");
    driver->press("\xEE\x80\x87");  // Enter
    wait_for("document.querySelector('.prompt-dialog')");
    EXPECT_EQ(focus()["text"], "先不用");
    for (int press = 0; press < 5; ++press) {
        tab(press % 2 == 1);
        const json now = focus();
        EXPECT_TRUE(now["inDialog"].get<bool>()) << now.dump();
        EXPECT_TRUE(now["ring"].get<bool>()) << now.dump();
    }
    shoot("04-prompt-focus", ".prompt-dialog");
    driver->press("\xEE\x80\x8C");  // Escape
    wait_for("!document.querySelector('.prompt-dialog')");
    EXPECT_EQ(driver->execute("return document.activeElement.classList.contains('pick-gui-link');"), true);

    driver->click(driver->find(".add-connect"));
    wait_for("document.querySelector('[data-view=relay]')");

    // What is connected already, read from the files (never the key).
    wait_for("document.querySelector('.connect-current')");
    EXPECT_EQ(texts(".connect-current-line"), json::array({"Claude Code · https://mine.example"}));
    EXPECT_EQ(texts(".connect-current-head"), json::array({"各工具设置里的中转站"}));

    // The relay radio shows its ring by keyboard.
    driver->execute("document.querySelector('.connect-row[data-relay=velnor] input').focus();");
    tab();
    tab(true);
    const json radio = focus();
    EXPECT_EQ(radio["tag"], "input");
    EXPECT_TRUE(radio["ring"].get<bool>()) << radio.dump();
    shoot("05-connect-radio-focus", ".connect-row");

    // The key hint's first sentence opens the relay's site.
    EXPECT_EQ(texts(".key-hint-link"), json::array({"还没有密钥?在Qelvo的中转站注册后即可获取"}));
    driver->click(driver->find(".key-hint-link"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(root / "opened") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(read_file(root / "opened"), "http://127.0.0.1:9\n");

    // An arrow key moves the relay choice; the address and key are typed.
    driver->execute("document.querySelector('.connect-row[data-relay=velnor] input').focus();");
    driver->press("\xEE\x80\x95");  // ArrowDown
    wait_for("document.querySelector('.connect-row[data-relay=custom] input').checked");
    // The ring stays on the radio the arrow moved to.
    const json moved = focus();
    EXPECT_EQ(moved["tag"], "input");
    EXPECT_TRUE(moved["ring"].get<bool>()) << moved.dump();
    shoot("05b-radio-moved-by-arrow", ".connect-row[data-relay=custom]");
    driver->type(driver->find(".custom-address"), "http://127.0.0.1:" + std::to_string(relay->port()));
    driver->type(driver->find(".key-field"), "sk-newcomer");
    driver->click(driver->find(".fetch-button"));
    wait_for("document.querySelector('[data-status=fetched]')");

    // A double click on 一键配好 applies once: each ticked tool's file is
    // written by one call, not two. The second press of a double click comes
    // as a click with a count of 2, even when the first apply is already done.
    driver->execute(R"JS(
      window.__applies = [];
      addEventListener('harbix-call', (event) => {
        const request = JSON.parse(event.detail);
        if (request.name === 'apply_relay') window.__applies.push(JSON.parse(request.args).id);
      });)JS");
    const json ticked = driver->execute(
        "return [...document.querySelectorAll('.connect-tool input:checked')].map((box) => "
        "box.closest('.connect-tool').dataset.tool);");
    ASSERT_FALSE(ticked.empty());
    window_test::wait_still(*driver, ".apply-button");
    driver->click(driver->find(".apply-button"));
    wait_for("document.querySelector('[data-status=done]') || document.querySelector('[data-status=error]')");
    EXPECT_EQ(driver->execute("return document.querySelector('.apply-button').disabled;"), false);
    driver->execute("document.querySelector('.apply-button').dispatchEvent("
                    "new MouseEvent('click', { bubbles: true, cancelable: true, detail: 2 }));");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a second apply would have started by now
    EXPECT_EQ(driver->execute("return window.__applies;"), ticked);
    EXPECT_EQ(json::parse(read_file(home() / ".claude" / "settings.json"))["env"]["ANTHROPIC_BASE_URL"],
              "http://127.0.0.1:" + std::to_string(relay->port()));
    shoot("06-applied-once", ".apply-button");
}

TEST_F(NewcomerWindow, TheKeyboardAloneReachesEveryControlWithItsRingInSight) {
    for (const char* zone : {"home", "install", "relay", "resources"}) {
        // Enter on a tab opens its view.
        driver->execute("document.querySelector(arguments[0]).focus();",
                        json::array({std::string(".tab[data-zone='") + zone + "']"}));
        driver->press("\xEE\x80\x87");  // Enter
        wait_for(std::string("document.querySelector('.tab.current').dataset.zone === '") + zone + "'");
        wait_for("document.readyState === 'complete'");
        const json reached = tab_round(zone);
        ASSERT_GT(reached.size(), 4u) << zone;
        // The way back is the same round: Shift+Tab from the tab lands on the last control.
        driver->execute("document.querySelector(arguments[0]).focus();",
                        json::array({std::string(".tab[data-zone='") + zone + "']"}));
        tab(true);
        json back = focus();
        if (back["key"] == "body") {
            tab(true);
            back = focus();
        }
        EXPECT_EQ(back["key"], reached.back()["key"]) << zone << ": " << back.dump();
        // Shown with a control a third of the way round in focus.
        const json middle = reached[reached.size() / 3];
        driver->execute("document.querySelector(`[data-kb=\"${arguments[0]}\"]`).focus();", json::array({middle["key"]}));
        shoot(std::string("07-keyboard-") + zone, "[data-kb=\"" + middle["key"].get<std::string>() + "\"]");
    }

    // Space opens a card's menu, and again closes it.
    driver->click(driver->find(".tab[data-zone='home']"));
    wait_for("document.querySelector('.card-menu-button')");
    driver->execute("document.querySelector('.card-menu-button').focus();");
    driver->press(" ");
    wait_for("document.querySelector('.card-menu')");
    driver->press(" ");
    wait_for("!document.querySelector('.card-menu')");
}

}  // namespace
