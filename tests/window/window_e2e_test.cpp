// Drives the real harbix window through WebKitWebDriver, with a temporary
// HOME, fake tools on PATH (through the login shell's start-up file) and the
// relay address of the test build pointing at a closed loopback port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "test_files.hpp"
#include "page_wait.hpp"
#include "webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using window_test::read_file;
using window_test::write_file;

/// Runs its function when the scope ends, however it ends.
class Cleanup {
public:
    explicit Cleanup(std::function<void()> run) : m_run(std::move(run)) {}
    ~Cleanup() { m_run(); }
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;

private:
    std::function<void()> m_run;
};

/// The footer's version, as the build was configured: "v" and the project's version.
const std::string footer_version = std::string("v") + HARBIX_VERSION;

/// Makes one call the way the page's bridge does and gives back the reply
/// ({"ok":..., "value":...}); null when no reply came within the time limit.
const char* const call_script = R"JS(
  const [id, name, args, done] = arguments;
  const timer = setTimeout(() => done(null), 60000);
  window.addEventListener('harbix-reply', function listener(event) {
    const reply = JSON.parse(event.detail);
    if (reply.id !== id) return;
    window.removeEventListener('harbix-reply', listener);
    clearTimeout(timer);
    done({ ok: reply.ok, value: reply.value });
  });
  window.dispatchEvent(new CustomEvent('harbix-call', { detail: JSON.stringify({ kind: 'call', id, name, args }) }));
)JS";

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-window-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path home = root / "home";
        const fs::path tools = root / "tools";
        const fs::path programs = root / "programs";
        // The tools exist only on the login shell's PATH, as after an install.
        // Each detection of Claude Code leaves a line in "claude-runs".
        write_file(tools / "claude",
                   "#!/bin/sh\necho run >> \"" + (root / "claude-runs").string() + "\"\necho '2.0.14 (Claude Code)'\n",
                   true);
        write_file(tools / "codex", "#!/bin/sh\necho 'codex-cli 0.46.0'\necho 'Update available: 0.47.0'\n", true);
        write_file(tools / "openclaw", "#!/bin/sh\necho 'openclaw: broken install' >&2\nexit 1\n", true);
        write_file(home / ".bash_profile", "export PATH=\"" + tools.string() + ":$PATH\"\n");
        // The terminal the window starts records its arguments, one a line.
        write_file(programs / "x-terminal-emulator",
                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (root / "terminal.tmp").string() + "\" && mv \"" +
                       (root / "terminal.tmp").string() + "\" \"" + (root / "terminal").string() + "\"\n",
                   true);
        start_session();
    }

    static void start_session() {
        driver.reset();
        const std::string path = sys_path();
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + (root / "home").string(), "SHELL=/bin/bash", window_test::no_session_bus,
                                     "PATH=" + (root / "programs").string() + ":" + path, "http_proxy=",
                                     "https_proxy=", "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=",
                                     "no_proxy=*"});
    }

    static std::string sys_path() {
        const char* path = std::getenv("PATH");
        return path != nullptr ? path : "/usr/bin:/bin";
    }

    static void TearDownTestSuite() {
        driver.reset();
        fs::remove_all(root);
    }

    static void wait_for(const std::string& expression) { window_test::wait_for(*driver, expression); }

    static bool holds(const std::string& expression) { return window_test::holds(*driver, expression); }

    static json call(const std::string& name, const json& args = json::object()) {
        static int next = 1000;
        return driver->execute_async(call_script, json::array({++next, name, args.dump()}));
    }

    /// The home view once detection, diagnosis, fonts and painting have settled.
    static std::string settled_screenshot(std::chrono::seconds limit) {
        wait_for("document.querySelectorAll('.installed-card').length === 2 && document.querySelector('.vpn-strip') && "
                 "document.querySelector('.footer-text').textContent.endsWith('" + footer_version + "') && "
                 "document.fonts.status === 'loaded' && document.visibilityState === 'visible'");
        // WebKit answers a screenshot after the window's next painted frame,
        // and a settled page paints none: the footer text flickers by one
        // step of blue, invisible, until the shot is taken.
        driver->execute(R"JS(
          const text = document.querySelector('.footer-text');
          const [r, g, b] = getComputedStyle(text).color.match(/\d+/g).map(Number);
          const near = `rgb(${r}, ${g}, ${b < 255 ? b + 1 : b - 1})`;
          let odd = false;
          window.__repaint = setInterval(() => { odd = !odd; text.style.color = odd ? near : ''; }, 100);)JS");
        std::string png = driver->screenshot(limit);
        driver->execute("clearInterval(window.__repaint); document.querySelector('.footer-text').style.color = '';");
        return png;
    }

    static json texts(const std::string& css) { return window_test::texts(*driver, css); }

    static inline fs::path root;
    static inline std::unique_ptr<e2e::WebDriver> driver;
};

TEST_F(WindowTest, ShowsHeaderTabsAndFooterWithVersion) {
    wait_for("document.querySelector('.footer-text') && document.querySelector('.footer-text').textContent.endsWith('" +
             footer_version + "')");
    EXPECT_EQ(texts(".footer-text"), json::array({"Qelvo出品 · 工具箱免费给粉丝用 · " + footer_version}));
    EXPECT_EQ(driver->execute("return document.title;"), "Qelvo AI 工具箱");
    EXPECT_EQ(texts(".brand-title"), json::array({"Qelvo AI 工具箱"}));
    EXPECT_EQ(texts(".tab"), json::array({"我的工具", "添加工具", "连接模型", "能力中心"}));
    EXPECT_EQ(texts(".tab.current"), json::array({"我的工具"}));
    EXPECT_EQ(texts(".footer-buttons button"), json::array({"检查更新", "遇到问题?进群找人帮忙"}));
}

TEST_F(WindowTest, MyToolsShowsWhatTheCoreDetected) {
    wait_for("document.querySelectorAll('.installed-card').length === 2");
    EXPECT_EQ(texts(".hero-title"), json::array({"Qelvo AI 工具箱"}));
    EXPECT_EQ(texts(".section-label"), json::array({"已安装 · 点开即用", "还没安装 · 点一下去添加"}));
    EXPECT_EQ(texts(".installed-card .card-name"), json::array({"Claude Code", "Codex"}));
    EXPECT_EQ(texts(".installed-card .card-version"), json::array({"v2.0.14", "v0.46.0"}));
    EXPECT_EQ(texts(".installed-card .badge"), json::array({"命令行版", "命令行版"}));
    EXPECT_EQ(texts(".installed-card[data-tool='codex'] .update-chip"), json::array({"有更新"}));
    EXPECT_EQ(texts(".installed-card .update-chip"), json::array({"有更新"}));
    // Neither tool's file names a relay: each card says so and offers 去连接.
    wait_for("document.querySelectorAll('.unconnected-chip').length === 2");
    EXPECT_EQ(texts(".installed-card .unconnected-chip"), json::array({"还没连上模型", "还没连上模型"}));
    // Each card's own button, 去连接, then its menu ("⋯", the way back to earlier settings).
    EXPECT_EQ(texts(".installed-card button"), json::array({"打开使用", "去连接", "⋯", "打开使用", "去连接", "⋯"}));
    // A tool whose version command fails counts as not installed.
    EXPECT_EQ(texts(".add-card .card-name"), json::array({"OpenClaw", "Hermes"}));
    EXPECT_EQ(texts(".start-button"), json::array());
    // The shell began the detection before the page existed, and the page's
    // own start-up call took that answer: the tools were asked once.
    EXPECT_EQ(read_file(root / "claude-runs"), "run\n");
}

TEST_F(WindowTest, OpenUseStartsTheToolInATerminal) {
    wait_for("document.querySelector('.installed-card[data-tool=claude-code] button')");
    // The diagnosis decides the proxy handed over: wait for it to be known.
    wait_for("document.querySelector('.vpn-strip')");
    // And whether it is connected, which the window's note says.
    wait_for("document.querySelector('.installed-card[data-tool=claude-code] .unconnected-chip')");
    fs::remove(root / "terminal");
    driver->click(driver->find(".installed-card[data-tool=claude-code] button"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(root / "terminal") && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream recorded(root / "terminal");
    std::vector<std::string> args;
    for (std::string line; std::getline(recorded, line);) args.push_back(line);
    // No proxy works here, so none is exported.
    // Claude Code's first question is answered by a line printed before it starts.
    // It runs in the home folder, not in ours, in /bin/sh with the login shell's environment.
    EXPECT_EQ(args, (std::vector<std::string>{
                        "-e", "/bin/bash", "-lic",
                        R"x(exec /bin/sh -c 'cd ~; echo '\''第一次在一个文件夹里打开 Claude Code,它会问是否信任这个文件夹:)x"
                        R"x(按 ↓ 选「Yes, I trust this folder」,再按回车。'\''; claude; exec '\''/bin/bash'\'' -li')x"}));
    // The window says it too, for a terminal without Chinese fonts.
    wait_for("document.querySelector('.installed-card[data-tool=claude-code] .card-opened')");
    EXPECT_EQ(texts(".installed-card[data-tool=claude-code] .card-opened"),
              json::array({"已在终端里打开 Claude Code,它在你的个人文件夹里运行。第一次打开时它会用英文问是否信任这个文件夹:"
                           "按 ↓ 选「Yes, I trust this folder」,再按回车;选了 No 它会直接退出。"
                           "Claude Code 还没连上模型,打开后会让你登录官方账号。想用中转站的模型,先点「去连接」。"}));
}

TEST_F(WindowTest, VpnStripFollowsTheDiagnosis) {
    // The test build's relay is a closed port on 127.0.0.1 and no proxy listens.
    wait_for("document.querySelector('.vpn-strip')");
    EXPECT_EQ(texts(".vpn-message"),
              json::array({"当前网络连不上服务器。你所在的网络可能有限制,请先打开加速工具(VPN),再回到这里重试。"}));
    EXPECT_EQ(texts(".vpn-strip button:not(.strip-close)"), json::array({"已打开,重新检测", "进群求助"}));
    EXPECT_EQ(driver->execute("return document.querySelector('.vpn-strip .strip-close').getAttribute('aria-label');"), "关闭");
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
}

TEST_F(WindowTest, SavesAScreenshotOfTheWindow) {
    const fs::path artifact = fs::path(ARTIFACT_DIR) / "window.png";
    fs::remove(artifact);
    std::string png;
    try {
        png = settled_screenshot(std::chrono::seconds(45));
    } catch (const std::exception& error) {
        // A screenshot waits for the window's next painted frame; on a loaded
        // machine that wait has hung once. One fresh session gets a second try.
        std::cerr << "retrying the screenshot in a new session: " << error.what() << '\n';
        start_session();
        png = settled_screenshot(std::chrono::seconds(120));
    }
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    write_file(artifact, png);
}

TEST_F(WindowTest, OnlyTheTopFrameOfTheAppReachesTheCore) {
    wait_for("document.querySelector('.hero-title')");
    // The page's own world has no handler: it lives in an isolated world.
    EXPECT_EQ(driver->execute("return Boolean(window.webkit && window.webkit.messageHandlers && "
                              "window.webkit.messageHandlers.harbix);"),
              false);
    // The page's policy holds: a script the page writes itself does not run.
    EXPECT_EQ(driver->execute("const s = document.createElement('script'); s.textContent = 'window.__inline = 1;';"
                              "document.head.appendChild(s); s.remove(); return window.__inline === 1;"),
              false);
    // The shell's own files are not the page's to load.
    EXPECT_EQ(driver->execute_async("const s = document.createElement('script'); s.src = '/shell/bridge.js';"
                                    "s.onload = () => arguments[0]('loaded'); s.onerror = () => arguments[0]('refused');"
                                    "document.head.appendChild(s);"),
              "refused");
    // A call from the top frame is answered.
    EXPECT_EQ(call("no_such_command"), (json{{"ok", false}, {"value", "Command no_such_command not found"}}));

    // A frame of another origin (refused by the content policy, or empty)
    // cannot dispatch on the top window, and posting messages gets nothing.
    driver->execute(R"JS(
      window.__forged = [];
      window.addEventListener('harbix-reply', (e) => { if (JSON.parse(e.detail).id === 4242) window.__forged.push(e.detail); });
      const frame = document.createElement('iframe');
      frame.id = 'intruder';
      frame.sandbox = 'allow-scripts';
      frame.srcdoc = '<p>x</p>';
      document.body.appendChild(frame);)JS");
    const json frame = driver->find("#intruder");
    driver->switch_to_frame(frame);
    EXPECT_EQ(driver->execute("return Boolean(window.webkit && window.webkit.messageHandlers && "
                              "window.webkit.messageHandlers.harbix);"),
              false);
    const std::string forged = R"({"kind":"call","id":4242,"name":"no_such_command","args":"{}"})";
    EXPECT_EQ(driver->execute("try { parent.dispatchEvent(new CustomEvent('harbix-call', { detail: arguments[0] }));"
                              " return 'dispatched'; } catch (error) { return error.name; }",
                              json::array({forged})),
              "SecurityError");
    driver->execute("parent.postMessage({ harbix: 'call', kind: 'call', id: 4242, name: 'no_such_command', args: '{}' }, '*');"
                    "parent.postMessage(arguments[0], '*');",
                    json::array({forged}));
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
    // A relay that holds its first answer until told: a task call that is
    // still running when the page reloads.
    std::mutex lock;
    std::condition_variable changed;
    bool asked = false;
    bool released = false;
    httplib::Server server;
    server.Get("/v1/models", [&](const httplib::Request&, httplib::Response& response) {
        std::unique_lock held(lock);
        asked = true;
        changed.notify_all();
        changed.wait_for(held, std::chrono::seconds(60), [&] { return released; });
        response.set_content("{}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const Cleanup stop_server([&] {
        {
            const std::lock_guard held(lock);
            released = true;
        }
        changed.notify_all();
        server.stop();
        serving.join();
    });
    const std::string args = json{{"baseUrl", "http://127.0.0.1:" + std::to_string(port)}}.dump();

    driver->execute("window.__old = true; window.dispatchEvent(new CustomEvent('harbix-call', { detail: "
                    "JSON.stringify({ kind: 'call', id: 5000, name: 'diagnose_connectivity', args: arguments[0] }) }));",
                    json::array({args}));
    {
        std::unique_lock held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(60), [&] { return asked; }))
            << "the call never reached the core";
    }
    driver->execute("setTimeout(() => location.reload(), 0);");
    wait_for("document.querySelector('.hero-title') && !window.__old");
    driver->execute(R"JS(
      window.__late = [];
      window.addEventListener('harbix-reply', (e) => { if (JSON.parse(e.detail).id === 5000) window.__late.push(e.detail); });)JS");
    {
        const std::lock_guard held(lock);
        released = true;
    }
    changed.notify_all();
    // The held call ends first; a second one, answered after it, finds the relay.
    const json answer = call("diagnose_connectivity", json::parse(args));
    ASSERT_TRUE(answer.is_object());
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(json::parse(answer["value"].get<std::string>())["status"], "ok");
    EXPECT_EQ(driver->execute("return window.__late.length;"), 0);
}

/// The web process under `ancestor`; -1 when there is none.
pid_t web_process_under(pid_t ancestor) {
    for (const pid_t pid : e2e::descendants(ancestor)) {
        if (read_file(fs::path("/proc") / std::to_string(pid) / "comm") == "WebKitWebProces\n") return pid;
    }
    return -1;
}

TEST(WindowWebProcess, APageWhoseWebProcessDiesIsLoadedAgainAndAsksTheCoreAgain) {
    const fs::path root = fs::temp_directory_path() / ("harbix-web-process-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const Cleanup remove_root([&] { fs::remove_all(root); });
    // Each detection of Claude Code leaves a line in "runs".
    write_file(root / "tools" / "claude",
               "#!/bin/sh\necho run >> \"" + (root / "runs").string() + "\"\necho '2.0.14 (Claude Code)'\n", true);
    write_file(root / "home" / ".bash_profile", "export PATH=\"" + (root / "tools").string() + ":$PATH\"\n");

    // What the window writes to stderr goes to a file of its own.
    const int saved_stderr = ::dup(STDERR_FILENO);
    const int errors = ::open((root / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(errors, 0);
    ::dup2(errors, STDERR_FILENO);
    std::optional<e2e::WebDriver> driver;
    try {
        driver.emplace(WEBKIT_WEBDRIVER, HARBIX_BINARY,
                       std::vector<std::string>{"HOME=" + (root / "home").string(), "SHELL=/bin/bash",
                                                window_test::no_session_bus, "no_proxy=*"});
    } catch (...) {
        ::dup2(saved_stderr, STDERR_FILENO);
        throw;
    }
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
    ::close(errors);

    // The page is up and has asked the core (it took the detection the window began).
    window_test::wait_for(*driver, "document.querySelectorAll('.installed-card').length === 1");
    const std::string runs = read_file(root / "runs");
    const pid_t first = web_process_under(driver->driver_pid());
    ASSERT_GT(first, 0) << "no web process under the driver";
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The driver ends its session with the process; the window lives on, with
    // a new web process and a new page in it that asks for the tools again.
    window_test::wait_until([&] { return read_file(root / "runs").size() > runs.size(); }, "the new page's detection");
    const pid_t second = web_process_under(driver->driver_pid());
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_NE(read_file(root / "stderr").find("harbix: the page's web process crashed; loading the page again\n"),
              std::string::npos);
}

}  // namespace
