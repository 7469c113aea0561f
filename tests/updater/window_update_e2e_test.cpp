// The self-update in the real window (run by window_update_e2e.sh, which
// builds the two releases): an installed 0.1.16 finds 0.1.17, shows it,
// downloads it with a percentage, installs it and comes back as 0.1.17
// while the 0.1.16 process is gone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "update_fixture.hpp"
#include "updater/updater.hpp"
#include "webdriver.hpp"

namespace {

using namespace update_test;
using nlohmann::json;
using namespace std::chrono_literals;

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/// Every process whose program is `program` (links resolved).
std::vector<pid_t> processes_running(const fs::path& program) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == program) found.push_back(std::stoi(name));
    }
    return found;
}

void save(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

/// Waits until the page expression is true.
void wait_for(e2e::WebDriver& driver, const std::string& expression, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (driver.execute("return Boolean(" + expression + ");") != true) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never true: " + expression);
        std::this_thread::sleep_for(100ms);
    }
}

TEST(WindowUpdate, TheInstalledCopyUpdatesItselfAndComesBackAsTheNewVersion) {
    const fs::path work = env("HARBIX_E2E_WORK");
    const int port = std::atoi(env("HARBIX_E2E_PORT").c_str());
    if (work.empty() || port == 0) GTEST_SKIP() << "run through tests/updater/window_update_e2e.sh";
    const auto target = *app::updater::this_target();
    const fs::path old_archive = work / "dist/0.1.16" / ("harbix-0.1.16-" + target + ".tar.gz");
    const fs::path release = work / "dist/0.1.17";
    const fs::path new_archive = release / ("harbix-0.1.17-" + target + ".tar.gz");
    ASSERT_TRUE(fs::exists(old_archive) && fs::exists(release / "latest.json") && fs::exists(new_archive));

    // The installed copy: the 0.1.16 release folder, unpacked and renamed.
    TempDir dir;
    const auto apps = dir.path() / "apps";
    fs::create_directories(apps);
    run("tar", {"-xzf", old_archive.string(), "-C", apps.string()});
    const auto installed = apps / "Harbix";
    fs::rename(apps / ("harbix-0.1.16-" + target), installed);
    const auto program = installed / "harbix";

    // The download trickles, so the window can show its percentage.
    const TestAuthority authority{work / "ca.pem", work / "server.pem", work / "server.key"};
    TlsServer server(authority, port);
    const std::string manifest = read_file(release / "latest.json");
    const auto archive = std::make_shared<std::string>(read_file(new_archive));
    server.http().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
    });
    server.http().Get("/" + new_archive.filename().string(), [archive](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(archive->size(), "application/gzip",
                                 [archive](size_t offset, size_t length, httplib::DataSink& sink) {
                                     std::this_thread::sleep_for(20ms);
                                     sink.write(archive->data() + offset, std::min<size_t>(length, 64 << 10));
                                     return true;
                                 });
    });

    // 0.1.16 runs with its inspector on a port of ours, for the driver to attach to.
    const int inspector = port + 1;
    const pid_t old_pid = ::fork();
    if (old_pid == 0) {
        ::setenv("WEBKIT_INSPECTOR_SERVER", ("127.0.0.1:" + std::to_string(inspector)).c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "--automation", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const json attach = {{"targetAddress", "127.0.0.1"}, {"targetPort", inspector}};
    std::this_thread::sleep_for(3s);
    {
        e2e::WebDriver driver(WEBKIT_WEBDRIVER, attach, "");
        wait_for(driver, "document.querySelector('.footer-text') && "
                         "document.querySelector('.footer-text').textContent.includes('v0.1.16')");
        // Record every text the update strip shows from now on.
        driver.execute(R"JS(
            window.__stripTexts = [];
            const note = () => {
              const text = document.querySelector('.update-strip .strip-text');
              const last = window.__stripTexts[window.__stripTexts.length - 1];
              if (text && text.textContent !== last) window.__stripTexts.push(text.textContent);
            };
            new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
            note();)JS");
        driver.click(driver.find(".footer-buttons button"));
        wait_for(driver, "window.__stripTexts.includes('正在检查更新…')", 30s);
        wait_for(driver, "document.querySelector('.update-strip[data-phase=available]')", 60s);
        EXPECT_EQ(driver.execute("return document.querySelector('.update-strip .strip-text').textContent;"),
                  "发现新版本 v0.1.17 · 更新条端到端测试");
        save(ARTIFACT_DIR "/update-available.png", driver.screenshot());

        driver.click(driver.find(".update-strip .btn.honey"));
        wait_for(driver, "window.__stripTexts.some((t) => /^正在下载更新… [1-9][0-9]*%$/.test(t))", 120s);
        save(ARTIFACT_DIR "/update-downloading.png", driver.screenshot());
        std::vector<std::string> seen;
        try {
            wait_for(driver, "window.__stripTexts.includes('正在安装,马上自动重启…')", 120s);
            seen = driver.execute("return window.__stripTexts;").get<std::vector<std::string>>();
            save(ARTIFACT_DIR "/update-installing.png", driver.screenshot(5s));
        } catch (const std::exception& error) {
            // The old window may already be gone: then the restart must show it below.
            std::cerr << "the old window went before the installing text was read: " << error.what() << '\n';
        }
        if (!seen.empty()) {
            EXPECT_EQ(seen.back(), "正在安装,马上自动重启…");
            EXPECT_NE(std::find(seen.begin(), seen.end(), "发现新版本 v0.1.17 · 更新条端到端测试"), seen.end());
        }
    }

    // The old process ends on its own once the new one has started.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    pid_t ended = 0;
    while ((ended = ::waitpid(old_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(ended, old_pid) << "the 0.1.16 process is still running";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(run(program.string(), {"--version"}), "0.1.17\n");

    std::vector<pid_t> restarted;
    for (int tries = 0; tries < 300 && restarted.empty(); ++tries) {
        restarted = processes_running(program);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(restarted.size(), 1u) << "the new version did not start";
    {
        e2e::WebDriver driver(WEBKIT_WEBDRIVER, attach, "");
        wait_for(driver, "document.querySelector('.footer-text') && "
                         "document.querySelector('.footer-text').textContent.includes('v0.1.17')");
        save(ARTIFACT_DIR "/update-restarted.png", driver.screenshot());
    }
    ::kill(restarted.front(), SIGTERM);
    // Nothing but the installed copy is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Harbix"});
}

}  // namespace
