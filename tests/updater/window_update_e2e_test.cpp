// The self-update in the real window (run by window_update_e2e.sh, which
// builds the two releases): an installed 0.1.16 finds 0.1.17, shows it,
// downloads it with a percentage, installs it and comes back as 0.1.17
// while the 0.1.16 process is gone.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "testsupport/processes.hpp"
#include "update_fixture.hpp"
#include "updater/updater.hpp"
#include "webdriver.hpp"

namespace {

using namespace update_test;
using testsupport::process_alive;
using nlohmann::json;
using namespace std::chrono_literals;

// An unset variable reads as an empty string, since building a std::string from a null pointer is
// undefined; callers can test both cases with empty().
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

/// Every process whose program is `program` (links resolved).
std::vector<pid_t> processes_running(const fs::path& program) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        // Processes are the all-digit entries of /proc. Skipping names such as "meminfo" also
        // keeps std::stoi below from throwing.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code error;
        // A process may end between the listing and this read, or its link may be unreadable. The
        // error_code overload then yields an empty path, which does not match, instead of
        // throwing. The kernel's link holds a resolved path, so `program` must contain no symlinks
        // itself.
        if (fs::read_symlink(entry.path() / "exe", error) == program) found.push_back(std::stoi(name));
    }
    return found;
}

/// Connects a driver's session to a program that is already running with
/// WEBKIT_INSPECTOR_SERVER: `launcher()` is a "browser" for the driver that
/// only reports the address the driver wants, and every connection to that
/// address is passed on to the running program's.
class InspectorForwarder {
public:
    // Reads the target port from the running program's environment, where entries are separated by
    // NUL bytes. The thread starts last because serve() uses the paths and the port set before it,
    // and because a throw from here must not leave a joinable thread behind.
    InspectorForwarder(pid_t program, const fs::path& dir) : m_wanted(dir / "wanted-inspector") {
        std::ifstream environ("/proc/" + std::to_string(program) + "/environ", std::ios::binary);
        std::string entry;
        while (std::getline(environ, entry, '\0')) {
            if (entry.starts_with("WEBKIT_INSPECTOR_SERVER=")) m_target = port_of(entry);
        }
        if (m_target == 0) throw std::runtime_error("the program has no inspector server");
        m_launcher = dir / "forwarding-browser";
        // The script stores the address without a newline, then turns into sleep under the same
        // pid, so the driver sees the browser it launched keep running.
        write_file(m_launcher, "#!/bin/sh\nprintf '%s' \"$WEBKIT_INSPECTOR_SERVER\" > '" + m_wanted.string() +
                                   "'\nexec sleep 600\n", fs::perms(0755));
        m_thread = std::thread([this] { serve(); });
    }
    // The loops in serve() and pipe_between() wake at least every 200 ms while idle and see the
    // flag. serve() joins its pipe threads before it ends, so this one join covers them all.
    ~InspectorForwarder() {
        m_stop = true;
        m_thread.join();
    }
    [[nodiscard]] const fs::path& launcher() const { return m_launcher; }

private:
    static int port_of(const std::string& address) { return std::atoi(address.substr(address.rfind(':') + 1).c_str()); }

    // Returns a connected loopback socket that the caller must close, or -1 when nothing accepts
    // on the port.
    static int connect_to(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    /// Copies both ways until either side closes or the forwarder stops.
    void pipe_between(int a, int b) {
        char buffer[1 << 16];
        while (!m_stop) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 200) <= 0) continue;
            for (int i = 0; i < 2; ++i) {
                // poll reports POLLHUP and POLLERR without being asked. Reading on them too
                // delivers what is still buffered, and then the zero or negative result ends the
                // copying.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
                if (got <= 0) return;
                // A socket may take less than it is offered. If 1000 bytes were read and the first
                // write takes 600, the next one sends the remaining 400 from offset 600. Index 1 -
                // i is the opposite side.
                for (ssize_t put = 0; put < got;) {
                    const ssize_t n = ::write(fds[1 - i].fd, buffer + put, static_cast<size_t>(got - put));
                    if (n <= 0) return;
                    put += n;
                }
            }
        }
    }

    void serve() {
        while (!m_stop && !fs::exists(m_wanted)) std::this_thread::sleep_for(20ms);
        if (m_stop) return;
        // The shell creates the file before printf fills it, so its existence does not yet mean
        // that the address is there; the pause gives the write time to land.
        std::this_thread::sleep_for(50ms);
        const int listen_port = port_of(read_file(m_wanted));
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(listen_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
            ::close(listener);
            return;
        }
        std::vector<std::thread> pipes;
        while (!m_stop) {
            // Waiting in poll rather than in accept keeps the loop able to notice m_stop when no
            // connection comes.
            pollfd fd{listener, POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // The thread takes `client` by value, as the loop variable is gone by the next round,
            // and it closes both descriptors. If the program cannot be reached, the driver's
            // connection is simply closed.
            pipes.emplace_back([this, client] {
                const int upstream = connect_to(m_target);
                if (upstream >= 0) {
                    pipe_between(client, upstream);
                    ::close(upstream);
                }
                ::close(client);
            });
        }
        for (auto& pipe : pipes) pipe.join();
        ::close(listener);
    }

    fs::path m_wanted;
    fs::path m_launcher;
    // Zero stands for "no port found" and makes the constructor throw.
    int m_target = 0;
    // Written by the destroying thread and read by the serving and pipe threads, so it has to be
    // atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

/// Saves a screenshot of the window. WebKit answers one after the window's
/// next painted frame, and a settled page paints none: the footer text
/// flickers by one invisible step of blue until the shot is taken.
void shoot(e2e::WebDriver& driver, const std::string& name, std::chrono::seconds limit = 60s) {
    // The timer's handle is kept on window because the later call that clears it is a separate
    // script and cannot see these locals. Blue moves up by one, or down when it is already 255:
    // rgb(90, 80, 70) alternates with rgb(90, 80, 71).
    driver.execute(R"JS(
      const text = document.querySelector('.footer-text');
      const [r, g, b] = getComputedStyle(text).color.match(/\d+/g).map(Number);
      const near = `rgb(${r}, ${g}, ${b < 255 ? b + 1 : b - 1})`;
      let odd = false;
      window.__repaint = setInterval(() => { odd = !odd; text.style.color = odd ? near : ''; }, 100);)JS");
    std::ofstream(fs::path(ARTIFACT_DIR) / name, std::ios::binary) << driver.screenshot(limit);
    // Emptying the inline colour hands the text back to the stylesheet.
    driver.execute("clearInterval(window.__repaint); document.querySelector('.footer-text').style.color = '';");
}

/// Waits until the page expression is true.
void wait_for(e2e::WebDriver& driver, const std::string& expression, std::chrono::seconds limit = 60s) {
    // The expression is checked before the deadline, so it is evaluated at least once. Boolean()
    // lets an element or null serve as a condition. An exception from the driver is passed on at
    // once, which the test relies on when the old window disappears.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (driver.execute("return Boolean(" + expression + ");") != true) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never true: " + expression);
        std::this_thread::sleep_for(100ms);
    }
}

TEST(WindowUpdate, TheInstalledCopyUpdatesItselfAndComesBackAsTheNewVersion) {
    const fs::path work = env("HARBIX_E2E_WORK");
    const int port = std::atoi(env("HARBIX_E2E_PORT").c_str());
    // atoi gives 0 for an empty string, so a missing port skips the test just as a missing work
    // folder does.
    if (work.empty() || port == 0) GTEST_SKIP() << "run through tests/updater/window_update_e2e.sh";
    const auto target = *app::updater::this_target();
    const fs::path old_archive = work / "dist/0.1.16" / ("harbix-0.1.16-" + target + ".tar.gz");
    const fs::path release = work / "dist/0.1.17";
    const fs::path new_archive = release / ("harbix-0.1.17-" + target + ".tar.gz");
    ASSERT_TRUE(fs::exists(old_archive) && fs::exists(release / "latest.json") && fs::exists(new_archive));

    // The installed copy: the 0.1.16 release folder, unpacked and renamed.
    TempDir dir;
    // This folder holds nothing but the installed copy, because the last check lists its contents;
    // the home folder and the forwarder's files go beside it.
    const auto apps = dir.path() / "apps";
    fs::create_directories(apps);
    run("tar", {"-xzf", old_archive.string(), "-C", apps.string()});
    const auto installed = apps / "Harbix";
    // The folder name carries no version, so the same program path serves for the old and the new
    // release throughout the test.
    fs::rename(apps / ("harbix-0.1.16-" + target), installed);
    const auto program = installed / "harbix";

    // The download trickles, so the window can show its percentage.
    const TestAuthority authority{work / "ca.pem", work / "server.pem", work / "server.key"};
    TlsServer server(authority, port);
    const std::string manifest = read_file(release / "latest.json");
    // The content provider runs after the request handler has returned, so it shares ownership of
    // the archive bytes.
    const auto archive = std::make_shared<std::string>(read_file(new_archive));
    server.http().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest, "application/json");
    });
    server.http().Get("/" + new_archive.filename().string(), [archive](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(archive->size(), "application/gzip",
                                 [archive](size_t offset, size_t length, httplib::DataSink& sink) {
                                     // Each call sends at most 64 KiB after a 20 ms pause, and the
                                     // server calls again with the advanced offset. An archive of
                                     // 32 MiB would need 512 calls, a little over 10 seconds.
                                     std::this_thread::sleep_for(20ms);
                                     sink.write(archive->data() + offset, std::min<size_t>(length, 64 << 10));
                                     return true;
                                 });
    });

    // 0.1.16 in the window, started by the driver.
    const auto home = dir.path() / "home";
    fs::create_directories(home);
    // Held by pointer so that the driver can be ended at a chosen point further down; the
    // reference `driver` must not be used after that. The empty proxy variables and no_proxy keep
    // a proxy set in the caller's environment from getting between the program and the local
    // server.
    auto first = std::make_unique<e2e::WebDriver>(
        WEBKIT_WEBDRIVER, program.string(),
        std::vector<std::string>{"HOME=" + home.string(), "SHELL=/bin/sh", "http_proxy=", "https_proxy=", "all_proxy=",
                                 "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "no_proxy=*"});
    auto& driver = *first;
    std::vector<pid_t> old_copies;
    // The driver may have other descendants, such as WebKit's helper processes, so the window's
    // process is picked by its executable.
    for (const pid_t pid : e2e::descendants(driver.driver_pid())) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program) old_copies.push_back(pid);
    }
    ASSERT_EQ(old_copies.size(), 1u);
    const pid_t old_pid = old_copies.front();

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
    // The recorder is in place before this click. A short-lived text is thus still found by the
    // wait below, even if the strip has moved on between two polls.
    driver.click(driver.find(".footer-buttons button"));
    wait_for(driver, "window.__stripTexts.includes('正在检查更新…')", 30s);
    wait_for(driver, "document.querySelector('.update-strip[data-phase=available]')", 60s);
    EXPECT_EQ(driver.execute("return document.querySelector('.update-strip .strip-text').textContent;"),
              "发现新版本 v0.1.17 · 更新条端到端测试");
    shoot(driver, "update-available.png");

    driver.click(driver.find(".update-strip .btn.honey"));
    // The first digit must not be zero, so "7%" passes and "0%" does not: the wait ends once real
    // progress was shown.
    wait_for(driver, "window.__stripTexts.some((t) => /^正在下载更新… [1-9][0-9]*%$/.test(t))", 120s);
    shoot(driver, "update-downloading.png");
    std::vector<std::string> seen;
    try {
        wait_for(driver, "window.__stripTexts.includes('正在安装,马上自动重启…')", 120s);
        // The texts are copied out before the screenshot, so they can still be checked if the
        // window vanishes during the shot.
        seen = driver.execute("return window.__stripTexts;").get<std::vector<std::string>>();
        shoot(driver, "update-installing.png", 5s);
    } catch (const std::exception& error) {
        // The old window may be gone already; the restart below must show then.
        std::cerr << "the old window went before the installing text was read: " << error.what() << '\n';
    }
    // An empty list means that the window went before the texts were read. These checks are then
    // left out, and the restart checks below decide.
    if (!seen.empty()) {
        EXPECT_EQ(seen.back(), "正在安装,马上自动重启…");
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& t) {
            return std::regex_match(t, std::regex("正在下载更新… [0-9]+%"));
        }));
    }

    // The old process ends on its own once the new one has started; the
    // driver, its parent, must not be ended before.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (process_alive(old_pid) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(process_alive(old_pid)) << "the 0.1.16 process is still running";
    // The old process is gone by now, so ending its driver cannot cut the update short.
    first.reset();
    EXPECT_EQ(run(program.string(), {"--version"}), "0.1.17\n");

    std::vector<pid_t> restarted;
    // Allows about 30 seconds, 300 tries of 100 ms, for the new process to appear.
    for (int tries = 0; tries < 300 && restarted.empty(); ++tries) {
        restarted = processes_running(program);
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_EQ(restarted.size(), 1u) << "the new version did not start";
    EXPECT_NE(restarted.front(), old_pid);
    {
        // The restarted window listens for automation where the old one did;
        // a driver that "starts" a forwarder to it attaches to it.
        InspectorForwarder forwarder(restarted.front(), dir.path());
        // Declared after the forwarder, so it is destroyed first and the session ends while its
        // connections are still being passed on.
        e2e::WebDriver second(WEBKIT_WEBDRIVER, forwarder.launcher().string(), {});
        wait_for(second, "document.querySelector('.footer-text') && "
                         "document.querySelector('.footer-text').textContent.includes('v0.1.17')");
        EXPECT_EQ(second.execute("return document.title;"), "Qelvo AI 工具箱");
        shoot(second, "update-restarted.png");
    }
    ::kill(restarted.front(), SIGTERM);
    // Nothing but the installed copy is left beside it.
    std::vector<std::string> names;
    // The exact comparison makes a leftover download, backup or unpacking folder in `apps` fail
    // the test.
    for (const auto& entry : fs::directory_iterator(apps)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Harbix"});
}

}  // namespace
