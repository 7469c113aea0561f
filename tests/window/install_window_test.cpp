// The Add tools run in the real window, with a fake npm and Node.js on the
// program's PATH (nothing is downloaded): a reload during a run shows the
// same run and goes on with its queue, 停止安装 and 重试, a run that ends
// while the user types in Connect models leaves them there with what they
// typed, and a missing terminal says so. Each view is photographed at
// 1000×720 and 880×600 into build/.../window/installs.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "test_files.hpp"
#include "page_wait.hpp"
#include "webdriver.hpp"
#include "window_shots.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using window_test::read_file;
using window_test::write_file;

class InstallWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::temp_directory_path() / ("harbix-installs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path programs = root / "programs";
        // A Node.js new enough for every npm tool, so no plan downloads one.
        write_file(programs / "node", "#!/bin/sh\necho v24.16.0\n", true);
        // npm installs a package once the test lets it ("go-NAME" appears;
        // "fail" in it fails the step), then puts the tool's command in place.
        // It never waits longer than two minutes.
        write_file(programs / "npm", R"SH(#!/bin/sh
[ "$1" = install ] || exit 1
package=$3
name=${package##*/}
echo "$name" >> "$ROOT/npm-runs"
echo "npm: fetching $package"
waited=0
while [ ! -e "$ROOT/go-$name" ]; do
  waited=$((waited + 1))
  [ "$waited" -gt 600 ] && exit 1
  sleep 0.2
done
verdict=$(cat "$ROOT/go-$name")
rm -f "$ROOT/go-$name"
if [ "$verdict" = fail ]; then
  echo "npm error network ETIMEDOUT" >&2
  exit 1
fi
printf '#!/bin/sh\necho "%s 1.0.0"\n' "$name" > "$ROOT/tools/$name"
chmod +x "$ROOT/tools/$name"
echo "added 1 package"
)SH",
                   true);
        // The login shell's start-up files ask `id` before they set their own PATH.
        for (const char* program : {"which", "id"}) fs::create_symlink(fs::path("/usr/bin") / program, programs / program);
        fs::create_directories(root / "tools");
        // The program's own PATH holds no terminal and no link opener; the
        // login shell adds the installed tools and the system's programs.
        write_file(home() / ".bash_profile", "export ROOT='" + root.string() + "'\nexport PATH=\"" +
                                                 (root / "tools").string() + ":" + programs.string() +
                                                 ":/usr/bin:/bin\"\n");
        driver = std::make_unique<e2e::WebDriver>(
            WEBKIT_WEBDRIVER, HARBIX_BINARY,
            std::vector<std::string>{"HOME=" + home().string(), "SHELL=/bin/bash", window_test::no_session_bus,
                                     "PATH=" + programs.string(),
                                     "http_proxy=", "https_proxy=", "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=",
                                     "ALL_PROXY=", "no_proxy=*"});
    }

    static void TearDownTestSuite() {
        driver.reset();
        fs::remove_all(root);
    }

    void TearDown() override {
        // Whatever a test left under way ends, and its tools go, so the next starts from nothing.
        for (const char* name : {"codex", "openclaw"}) write_file(root / ("go-" + std::string(name)), "fail");
        call("cancel_install");
        wait_until([] { return call("install_status")["value"].get<std::string>().find("\"active\":false") !=
                               std::string::npos; });
        for (const char* name : {"codex", "openclaw", "go-codex", "go-openclaw"}) {
            fs::remove(root / "tools" / name);
            fs::remove(root / name);
        }
        fs::remove(root / "npm-runs");
        reload();
    }

    static fs::path home() { return root / "home"; }

    /// Evaluates `expression` in the page until it is true; fails after a minute and a half.
    static void wait_for(const std::string& expression) { window_test::wait_for(*driver, expression); }

    static void wait_until(const std::function<bool()>& done, const std::string& what = "the condition") {
        window_test::wait_until(done, what);
    }

    static bool holds(const std::string& expression) { return window_test::holds(*driver, expression); }

    static json texts(const std::string& css) { return window_test::texts(*driver, css); }

    static std::string text(const std::string& css) {
        const json found = texts(css);
        return found.empty() ? std::string() : found[0].get<std::string>();
    }

    /// Makes one call the way the page's bridge does and waits for its reply ({"ok":..., "value":...}).
    static json call(const std::string& name, const json& args = json::object()) {
        static int next = 7000;
        return driver->execute_async(R"JS(
          const [id, name, args, done] = arguments;
          window.addEventListener('harbix-reply', function listener(event) {
            const reply = JSON.parse(event.detail);
            if (reply.id !== id) return;
            window.removeEventListener('harbix-reply', listener);
            done({ ok: reply.ok, value: reply.value });
          });
          window.dispatchEvent(new CustomEvent('harbix-call', { detail: JSON.stringify({ kind: 'call', id, name, args }) }));)JS",
                                     json::array({++next, name, args.dump()}));
    }

    /// Starts an install run as a page does, without waiting for its end (as a page that is then reloaded).
    static void start_run(const json& queue) {
        driver->execute("window.dispatchEvent(new CustomEvent('harbix-call', { detail: JSON.stringify({ kind: 'call', "
                        "id: 6999, name: 'run_install', args: JSON.stringify({ id: arguments[0][0], queue: arguments[0] }) }) }));",
                        json::array({queue}));
    }

    /// The packages npm was asked to install so far, one a line.
    static std::string npm_runs() { return read_file(root / "npm-runs"); }

    static void let_npm(const std::string& name, const std::string& verdict = "ok") {
        write_file(root / ("go-" + name), verdict);
    }

    static void reload() {
        driver->execute("window.__old = true; setTimeout(() => location.reload(), 0);");
        wait_for("document.querySelector('.hero-title') && !window.__old");
    }

    static void go_to(const std::string& zone) {
        driver->click(driver->find(".tab[data-zone='" + zone + "']"));
        wait_for("document.querySelector('[data-view=" + zone + "]')");
    }

    /// Saves the window at both sizes, `focus` scrolled to the middle.
    static void shoot(const std::string& name, const std::string& focus) {
        window_test::shoot_both_sizes(*driver, fs::path(ARTIFACT_DIR) / "installs", name, focus,
                                      [](const std::string& expression) { wait_for(expression); });
    }

    static inline fs::path root;
    static inline std::unique_ptr<e2e::WebDriver> driver;
};

TEST_F(InstallWindow, AReloadDuringARunShowsTheSameRunAndGoesOnWithItsQueue) {
    wait_for("document.querySelectorAll('.add-card').length === 4");
    start_run(json::array({"codex", "openclaw"}));
    wait_until([] { return npm_runs() == "codex\n"; }, "npm installing Codex");
    reload();

    go_to("install");
    wait_for("document.querySelector('[data-phase=installing] .run-line')");
    EXPECT_EQ(text(".run-line"), "正在安装 Codex（第 1/2 个）");
    wait_for("document.querySelector('.install-log').textContent.includes('npm: fetching @openai/codex')");
    EXPECT_EQ(texts(".pick-row, .add-next, .add-start"), json::array());
    EXPECT_EQ(texts(".run-stop"), json::array({"停止安装"}));
    shoot("01-reloaded-during-a-run", ".run");

    // The reloaded page starts the queue's next tool once the first is in.
    let_npm("codex");
    wait_for("document.querySelector('.run-line') && document.querySelector('.run-line').textContent === "
             "'正在安装 OpenClaw（第 2/2 个）'");
    wait_until([] { return npm_runs() == "codex\nopenclaw\n"; }, "npm installing OpenClaw");
    let_npm("openclaw");
    wait_for("document.querySelector('[data-view=home]') && document.querySelectorAll('.installed-card').length === 2");
    EXPECT_EQ(texts(".installed-card .card-name"), json::array({"Codex", "OpenClaw"}));
}

TEST_F(InstallWindow, StopEndsTheRunAndRetryInstallsOnlyWhatFailed) {
    wait_for("document.querySelectorAll('.add-card').length === 4");
    start_run(json::array({"codex", "openclaw"}));
    wait_until([] { return npm_runs() == "codex\n"; }, "npm installing Codex");
    reload();
    go_to("install");
    wait_for("document.querySelector('.run-stop')");
    // Shift+Tab from the footer's first button reaches 停止安装 as a keyboard user would.
    driver->type(driver->find(".footer-buttons button"), "\uE008\uE004");
    wait_for("document.activeElement === document.querySelector('.run-stop')");
    EXPECT_EQ(driver->execute("return document.querySelector('.run-stop').matches(':focus-visible') && "
                              "getComputedStyle(document.querySelector('.run-stop')).outlineStyle;"),
              "solid");
    shoot("02-stop-focused", ".run");
    driver->click(driver->find(".run-stop"));
    wait_for("document.querySelector('[data-phase=failed]')");
    EXPECT_EQ(text(".run-failed-head"), "已停止安装");
    EXPECT_EQ(texts(".run-outcome"), json::array({"Codex、OpenClaw:已按你的要求停止,没有装上。"}));
    EXPECT_EQ(npm_runs(), "codex\n");
    shoot("03-stopped", ".run-failed");

    // 重试: Codex fails at npm, OpenClaw installs; the box names each.
    driver->click(driver->find(".run-retry"));
    wait_until([] { return npm_runs() == "codex\ncodex\n"; }, "npm installing Codex again");
    let_npm("codex", "fail");
    wait_until([] { return npm_runs() == "codex\ncodex\nopenclaw\n"; }, "npm installing OpenClaw");
    let_npm("openclaw");
    wait_for("document.querySelector('[data-phase=failed]')");
    EXPECT_EQ(text(".run-failed-head"), "Codex 没装成功");
    EXPECT_EQ(texts(".run-outcome"),
              json::array({"Codex:下载或安装的时候出错了,没装完。下面的日志里写着具体原因。",
                           "OpenClaw:装好了,可以用了。"}));
    EXPECT_EQ(texts(".run-retry"), json::array({"重试"}));
    EXPECT_EQ(texts(".run-help"), json::array({"进群找人帮忙"}));
    wait_for("document.querySelector('.install-log').textContent.includes('npm error network ETIMEDOUT')");
    // The box gives the log's cause in Chinese.
    EXPECT_EQ(texts(".run-cause"),
              json::array({"看日志,多半是:连不上下载源:网络超时或连接被拒绝。请确认电脑能上网、关掉 VPN / 加速器,然后点「重试」。"}));
    shoot("04-retried-mixed-result", ".run-failed");
}

TEST_F(InstallWindow, ARunEndingOutOfSightKeepsWhatTheUserTyped) {
    wait_for("document.querySelectorAll('.add-card').length === 4");
    start_run(json::array({"codex"}));
    wait_until([] { return npm_runs() == "codex\n"; }, "npm installing Codex");
    reload();
    go_to("install");
    wait_for("document.querySelector('[data-phase=installing]')");

    go_to("relay");
    driver->click(driver->find(".connect-row[data-relay='custom']"));
    wait_for("document.querySelector('.custom-address')");
    driver->type(driver->find(".custom-address"), "127.0.0.1:9/v1");
    driver->type(driver->find(".key-field"), "sk-typed-while-installing");
    let_npm("codex");
    wait_for("document.querySelector('.toast-text') && document.querySelector('.toast-text').textContent === 'Codex 装好了'");
    EXPECT_EQ(texts(".tab.current"), json::array({"连接模型"}));
    EXPECT_EQ(driver->execute("return [document.querySelector('.custom-address').value, "
                              "document.querySelector('.key-field').value];"),
              json::array({"127.0.0.1:9/v1", "sk-typed-while-installing"}));
    // The notice stands in its own band: the fields and 获取模型 stay uncovered.
    EXPECT_EQ(driver->execute("const toast = document.querySelector('.toasts')?.getBoundingClientRect();"
                              "const content = document.querySelector('.content').getBoundingClientRect();"
                              "return !toast || toast.top >= content.bottom;"),
              true);
    shoot("05-notice-over-connect-models", ".key-field");

    // A good word goes by itself.
    wait_for("!document.querySelector('.toast')");
    // The tool list was refreshed in place: My tools shows Codex installed.
    go_to("home");
    wait_for("document.querySelector(\".installed-card[data-tool='codex']\")");
}

TEST_F(InstallWindow, AFailedRunOutOfSightLeadsBackToItsResult) {
    wait_for("document.querySelectorAll('.add-card').length === 4");
    start_run(json::array({"codex"}));
    wait_until([] { return npm_runs() == "codex\n"; }, "npm installing Codex");
    reload();
    // My tools is shown; the page follows the run from its start.
    wait_until([] { return call("install_status")["value"].get<std::string>().find("\"active\":true") !=
                           std::string::npos; },
               "the run under way");
    // The card of the tool being added says so.
    wait_for("document.querySelector(\".add-card[data-tool='codex'] .add-go.adding\")?.textContent === '正在安装… ›'");
    EXPECT_EQ(texts(".add-card .add-go.adding"), json::array({"正在安装… ›"}));
    let_npm("codex", "fail");
    wait_for("document.querySelector('.toast-text') && document.querySelector('.toast-text').textContent === "
             "'有工具没装成功,去「添加工具」看看'");
    EXPECT_EQ(texts(".tab.current"), json::array({"我的工具"}));
    shoot("06-failed-out-of-sight", ".hero-title");
    driver->click(driver->find(".toast-go"));
    wait_for("document.querySelector('[data-phase=failed]')");
    EXPECT_EQ(texts(".run-outcome"), json::array({"Codex:下载或安装的时候出错了,没装完。下面的日志里写着具体原因。"}));
    EXPECT_EQ(texts(".toast"), json::array());
}

TEST_F(InstallWindow, AMissingTerminalShowsItsMessage) {
    write_file(root / "tools" / "codex", "#!/bin/sh\necho 'codex-cli 1.0.0'\n", true);
    reload();
    wait_for("document.querySelector(\".installed-card[data-tool='codex'] button\")");
    driver->click(driver->find(".installed-card[data-tool='codex'] button"));
    wait_for("document.querySelector('.toast-text')");
    EXPECT_TRUE(text(".toast-text").starts_with("没找到终端程序")) << text(".toast-text");
    shoot("07-missing-terminal", ".installed-card");
    driver->click(driver->find(".toast-close"));
    wait_for("!document.querySelector('.toast')");
}

}  // namespace

namespace {

/// The process ids one a line in `file`.
std::vector<pid_t> pids_in(const fs::path& file) {
    std::ifstream in(file);
    std::vector<pid_t> pids;
    for (pid_t pid = 0; in >> pid;) pids.push_back(pid);
    return pids;
}

/// The window's process among the driver's descendants.
pid_t window_process(const e2e::WebDriver& driver) {
    for (const pid_t pid : e2e::descendants(driver.driver_pid())) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == fs::path(HARBIX_BINARY)) return pid;
    }
    return -1;
}

}  // namespace

// SIGTERM to the window during an install: the GTK process ends the run's
// processes (a daemon of the step in a session of its own too), then itself.
TEST(WindowSignals, ATerminationSignalEndsTheRunThenTheWindow) {
    const fs::path root = fs::temp_directory_path() / ("harbix-window-signal-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path programs = root / "programs";
    write_file(programs / "node", "#!/bin/sh\necho v24.16.0\n", true);
    write_file(programs / "npm", R"SH(#!/bin/sh
[ "$1" = install ] || exit 1
echo $$ >> "$ROOT/pids"
sleep 300 & echo $! >> "$ROOT/pids"
( setsid sh -c 'echo $$ >> "$0/pids"; touch "$0/daemon"; exec sleep 300' "$ROOT" & )
while [ ! -e "$ROOT/daemon" ]; do sleep 0.02; done
touch "$ROOT/started"
exec sleep 300
)SH",
               true);
    for (const char* program : {"which", "id"}) fs::create_symlink(fs::path("/usr/bin") / program, programs / program);
    write_file(root / "home" / ".bash_profile",
               "export ROOT='" + root.string() + "'\nexport PATH=\"" + programs.string() + ":/usr/bin:/bin\"\n");
    pid_t window = -1;
    {
        e2e::WebDriver driver(WEBKIT_WEBDRIVER, HARBIX_BINARY,
                              std::vector<std::string>{"HOME=" + (root / "home").string(), "SHELL=/bin/bash", window_test::no_session_bus,
                                                       "PATH=" + programs.string(), "http_proxy=", "https_proxy=",
                                                       "all_proxy=", "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=",
                                                       "no_proxy=*"});
        window_test::wait_for(driver, "document.querySelectorAll('.add-card').length === 4");
        driver.execute("window.dispatchEvent(new CustomEvent('harbix-call', { detail: JSON.stringify({ kind: 'call', "
                       "id: 6999, name: 'run_install', args: JSON.stringify({ id: 'codex' }) }) }));");
        window_test::wait_until([&] { return fs::exists(root / "started"); }, "the step under way");
        window = window_process(driver);
        ASSERT_GT(window, 0);
        ::kill(window, SIGTERM);
        window_test::wait_until([&] { return !e2e::process_running(window); }, "the window's end");
        const auto pids = pids_in(root / "pids");
        ASSERT_EQ(pids.size(), 3u);
        for (const pid_t pid : pids) {
            window_test::wait_until([&] { return !e2e::process_running(pid); },
                                    "the end of process " + std::to_string(pid) + " of the step");
        }
    }
    fs::remove_all(root);
}
