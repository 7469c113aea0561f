// Drives the real harbix window through WebKitWebDriver, with a temporary
// HOME, fake tools on PATH (through the login shell's start-up file) and the
// relay address of the test build pointing at a closed loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    if (executable) fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

/// Posts one call the way the page's bridge does and gives back the reply
/// ({"ok":..., "value":...}); null when no reply came within the time limit.
const char* const call_script = R"JS(
  const [id, name, args, done] = arguments;
  const timer = setTimeout(() => done(null), 60000);
  window.addEventListener('message', function listener(event) {
    if (!event.data || event.data.harbix !== 'reply' || event.data.id !== id) return;
    window.removeEventListener('message', listener);
    clearTimeout(timer);
    done({ ok: event.data.ok, value: event.data.value });
  });
  window.postMessage({ harbix: 'call', id, name, args }, '*');
)JS";

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-window-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path home = root / "home";
        const fs::path bin = root / "bin";
        // While the marker exists, claude answers slowly, then removes it.
        write_file(bin / "claude",
                   "#!/bin/sh\nif [ -e \"" + (root / "slow").string() + "\" ]; then touch \"" +
                       (root / "started").string() + "\"; sleep 3; rm -f \"" +
                       (root / "slow").string() + "\"; fi\necho '2.0.14 (Claude Code)'\n",
                   true);
        write_file(bin / "codex", "#!/bin/sh\necho 'codex-cli 0.46.0'\necho 'Update available: 0.47.0'\n", true);
        write_file(home / ".bash_profile", "export PATH=\"" + bin.string() + ":$PATH\"\n");
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + home.string(), "SHELL=/bin/bash", "http_proxy=", "https_proxy=",
                                     "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "no_proxy=*"});
    }

    static void TearDownTestSuite() {
        driver.reset();
        fs::remove_all(root);
    }

    /// Evaluates `expression` until it is true; fails after a generous minute.
    static void wait_for(const std::string& expression) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (driver->execute("return Boolean(" + expression + ");") != true) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never true: " << expression;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    static json call(const std::string& name, const json& args = json::object()) {
        static int next = 1000;
        return driver->execute_async(call_script, json::array({++next, name, args.dump()}));
    }

    static bool command_exists(const std::string& name) {
        const json reply = call(name, json::object());
        return reply.is_object() && reply["value"] != "Command " + name + " not found";
    }

    static json texts(const std::string& css) {
        return driver->execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent);",
                               json::array({css}));
    }

    static inline fs::path root;
    static inline std::unique_ptr<e2e::WebDriver> driver;
};

TEST_F(WindowTest, ShowsHeaderTabsAndFooterWithVersion) {
    wait_for("document.querySelector('.footer-text') && document.querySelector('.footer-text').textContent.endsWith('v0.1.16')");
    EXPECT_EQ(texts(".footer-text"), json::array({"Qelvo出品 · 工具箱免费给粉丝用 · v0.1.16"}));
    EXPECT_EQ(driver->execute("return document.title;"), "Qelvo AI 工具箱");
    EXPECT_EQ(texts(".brand-title"), json::array({"Qelvo AI 工具箱"}));
    EXPECT_EQ(texts(".tab"), json::array({"我的工具", "添加工具", "连接模型", "能力中心"}));
    EXPECT_EQ(texts(".tab.current"), json::array({"我的工具"}));
    EXPECT_EQ(texts(".footer-buttons button"), json::array({"检查更新", "遇到问题?进群找人帮忙"}));
}

TEST_F(WindowTest, MyToolsShowsWhatTheCoreDetected) {
    wait_for("document.querySelector('.hero-title')");
    EXPECT_EQ(texts(".hero-title"), json::array({"Qelvo AI 工具箱"}));
    if (!command_exists("detect_all")) {
        // Detection failed: every tool stands under "still to add".
        wait_for("document.querySelectorAll('.add-card').length === 4");
        EXPECT_EQ(texts(".section-label"), json::array({"还没安装 · 点一下去添加"}));
        EXPECT_EQ(texts(".start-button"), json::array({"开始安装第一个工具"}));
        return;
    }
    wait_for("document.querySelectorAll('.installed-card').length === 2");
    EXPECT_EQ(texts(".section-label"), json::array({"已安装 · 点开即用", "还没安装 · 点一下去添加"}));
    EXPECT_EQ(texts(".installed-card .card-name"), json::array({"Claude Code", "Codex"}));
    EXPECT_EQ(texts(".installed-card .card-version"), json::array({"v2.0.14", "v0.46.0"}));
    EXPECT_EQ(texts(".installed-card .badge"), json::array({"命令行版", "命令行版"}));
    EXPECT_EQ(texts(".installed-card .update-chip"), json::array({"有更新"}));
    EXPECT_EQ(texts(".installed-card button"), json::array({"打开使用", "打开使用"}));
    EXPECT_EQ(texts(".add-card .card-name"), json::array({"OpenClaw", "Hermes"}));
    EXPECT_EQ(texts(".start-button"), json::array());
}

TEST_F(WindowTest, VpnStripFollowsTheDiagnosis) {
    wait_for("document.querySelector('.hero-title')");
    if (!command_exists("diagnose_connectivity")) {
        EXPECT_EQ(texts(".vpn-strip"), json::array());
        return;
    }
    // The test build's relay is a closed port on 127.0.0.1 and no proxy listens.
    wait_for("document.querySelector('.vpn-strip')");
    EXPECT_EQ(texts(".vpn-strip button"), json::array({"已打开,重新检测", "进群求助"}));
    EXPECT_FALSE(texts(".vpn-message")[0].get<std::string>().empty());
}

TEST_F(WindowTest, TabsAndAddCardsSwitchZones) {
    wait_for("document.querySelector('.add-card, .installed-card')");
    driver->click(driver->find(".tab[data-zone='relay']"));
    wait_for("document.querySelector('[data-view=relay]')");
    EXPECT_EQ(texts(".tab.current"), json::array({"连接模型"}));
    driver->click(driver->find(".tab[data-zone='home']"));
    wait_for("document.querySelector('.add-card')");
    driver->click(driver->find(".add-card"));
    wait_for("document.querySelector('[data-view=install]')");
    EXPECT_EQ(texts(".tab.current"), json::array({"添加工具"}));
    driver->click(driver->find(".tab[data-zone='home']"));
    wait_for("document.querySelector('[data-view=home]')");
    write_file(fs::path(ARTIFACT_DIR) / "window.png", driver->screenshot());
}

TEST_F(WindowTest, OnlyTheTopFrameOfTheAppReachesTheCore) {
    wait_for("document.querySelector('.hero-title')");
    // The page's own world has no handler: it lives in an isolated world.
    EXPECT_EQ(driver->execute("return Boolean(window.webkit && window.webkit.messageHandlers && "
                              "window.webkit.messageHandlers.harbix);"),
              false);
    // A call from the top frame is answered.
    EXPECT_EQ(call("no_such_command"), (json{{"ok", false}, {"value", "Command no_such_command not found"}}));

    // A frame (refused by the content policy, or empty) posting a forged call gets nothing.
    driver->execute(R"JS(
      window.__forged = [];
      window.addEventListener('message', (e) => { if (e.data && e.data.harbix === 'reply' && e.data.id === 4242) window.__forged.push(e.data); });
      const frame = document.createElement('iframe');
      frame.id = 'intruder';
      frame.srcdoc = '<p>x</p>';
      document.body.appendChild(frame);)JS");
    const json frame = driver->find("#intruder");
    driver->switch_to_frame(frame);
    EXPECT_EQ(driver->execute("return Boolean(window.webkit && window.webkit.messageHandlers && "
                              "window.webkit.messageHandlers.harbix);"),
              false);
    driver->execute("parent.postMessage({ harbix: 'call', id: 4242, name: 'no_such_command', args: '{}' }, '*');");
    driver->switch_to_parent();
    // Messages are handled in order: once a later call is answered, a forwarded forgery would have been too.
    EXPECT_EQ(call("no_such_command")["ok"], false);
    EXPECT_EQ(driver->execute("return window.__forged.length;"), 0);

    // Navigating to another origin is refused: no request leaves, the page stays.
    httplib::Server server;
    std::atomic<int> hits{0};
    server.Get(".*", [&](const httplib::Request&, httplib::Response& response) {
        ++hits;
        response.set_content("<p>elsewhere</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    driver->execute("location.href = arguments[0];", json::array({"http://127.0.0.1:" + std::to_string(port) + "/"}));
    EXPECT_EQ(call("no_such_command")["ok"], false);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a refused navigation leaves no event to wait for
    EXPECT_EQ(hits.load(), 0);
    EXPECT_EQ(driver->execute("return location.href;"), "harbix://app/index.html");
    server.stop();
    serving.join();
    driver->execute("document.getElementById('intruder').remove();");
}

TEST_F(WindowTest, AnAnswerToAReloadedPageIsDropped) {
    wait_for("document.querySelector('.hero-title')");
    if (!command_exists("detect_all")) GTEST_SKIP() << "no slow command in this core yet";
    write_file(root / "slow", "");
    // Ask, then reload before the answer comes.
    driver->execute("window.__old = true;"
                    "window.postMessage({ harbix: 'call', id: 5000, name: 'detect_all', args: '{}' }, '*');");
    for (int tries = 0; !fs::exists(root / "started") && tries < 600; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(fs::exists(root / "started")) << "the call never reached the core";
    driver->execute("location.reload();");
    wait_for("document.querySelector('.hero-title') && !window.__old");
    driver->execute(R"JS(
      window.__late = [];
      window.addEventListener('message', (e) => { if (e.data && e.data.harbix === 'reply' && e.data.id === 5000) window.__late.push(e.data); });)JS");
    // The slow detection ends, then one more on-the-spot call is answered after it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fs::exists(root / "slow") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(call("detect_all")["ok"], true);
    EXPECT_EQ(driver->execute("return window.__late.length;"), 0);
}

}  // namespace
