// The program's window and its update folders: a start removes what an
// earlier run left beside the installed copy, and closing the window while
// an update downloads removes that update's folder before the process ends.
// Run under Xvfb by ctest; the program is the updater program tests' own
// harbix, reading its manifest from this test's server.

#include <gtest/gtest.h>

#include <atomic>

#include "testsupport/processes.hpp"
#include "update_fixture.hpp"
#include "updater/updater.hpp"
#include "webdriver.hpp"
#include "window_close.hpp"

namespace {

using namespace update_test;
using testsupport::process_alive;
using namespace std::chrono_literals;

// The condition is tried before the clock is looked at, so it runs at least once even with a limit
// of zero. Running out of time throws, which ends the test as failed but still runs the
// destructors that stop the server and the driver.
void wait_until(const std::function<bool()>& done, std::chrono::seconds limit, const std::string& what) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("never happened: " + what);
        std::this_thread::sleep_for(50ms);
    }
}

// The expression is pasted into a script, so it must be a single JavaScript expression without a
// semicolon. Boolean() turns a found element into true and null into false; without it the driver
// would answer with the element.
void wait_for(e2e::WebDriver& driver, const std::string& expression, std::chrono::seconds limit = 60s) {
    wait_until([&] { return driver.execute("return Boolean(" + expression + ");") == true; }, limit, expression);
}

/// The names beside the installed copy that start like an update's folder.
std::vector<std::string> update_folders(const fs::path& apps) {
    // Goes by the prefix alone, so a leftover counts just like the folder of a running download.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(apps)) {
        const auto name = entry.path().filename().string();
        if (name.starts_with(".harbix-update-")) names.push_back(name);
    }
    return names;
}

// The steps build on each other: the leftover must be gone before the update is started, and the
// download must be stalled halfway when the window is closed. The server holds the archive back
// until the test ends, so the download can neither finish nor fail by itself.
TEST(UpdateWindow, AStartRemovesLeftoversAndClosingMidDownloadLeavesNothing) {
    TempDir dir;
    const auto apps = dir.path() / "apps";
    const std::string running = [] {
        auto text = run(HARBIX_LOCAL_UPDATE_BINARY, {"--version"});
        // Removes the newline behind the version.
        text.pop_back();
        return text;
    }();
    const auto installed = make_release_folder(apps, "Harbix", running);
    // Puts the real program in place of the script from make_release_folder; the snapshot must
    // come after it.
    fs::copy_file(HARBIX_LOCAL_UPDATE_BINARY, installed / "harbix", fs::copy_options::overwrite_existing);
    const auto before = snapshot(installed);
    // What a run that ended mid-update an hour ago left.
    const auto leftover = apps / ".harbix-update-Zz99Yy";
    write_file(leftover / "update.tar.gz", std::string(1 << 20, 'x'));
    // Must follow the write above, because creating a file in a folder renews the folder's time. A
    // folder younger than the program's process would be kept as possibly in use.
    fs::last_write_time(leftover, fs::file_time_type::clock::now() - std::chrono::hours(1));

    // The archive's first piece arrives, then nothing until the test ends.
    std::atomic<bool> first_piece_sent{false};
    std::atomic<bool> finished{false};
    const fs::path world = UPDATE_WORLD;
    TlsServer server(TestAuthority{world / "ca.pem", world / "server.pem", world / "server.key"},
                     HARBIX_UPDATE_TEST_PORT);
    // The program trusts this key from UPDATE_WORLD, so one made here would be refused before the
    // download.
    const SigningKey key{world / "release.key", read_file(world / "release.pub.b64")};
    // The archive never arrives whole, so its signature is not compared with its content. The form
    // and the key id still have to be right, as they are checked before the request.
    write_file(dir.path() / "signed", "anything");
    const app::Json manifest{
        {"version", "99.0.0"},
        {"platforms",
         {{*app::updater::this_target(),
           {{"url", server.url("/slow.tar.gz")}, {"signature", base64(key.sign(dir.path() / "signed"))}}}}}};
    // Lets the server's handler end before the server is stopped, however the test ends.
    const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> release(&finished,
                                                                                   [](std::atomic<bool>* f) { *f = true; });
    server.http().Get("/latest.json", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(manifest.dump(), "application/json");
    });
    server.http().Get("/slow.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
        // Announces 100 MiB, of which the first 64 KiB are sent, so the client keeps waiting for
        // the rest.
        res.set_content_provider(std::size_t{100} << 20, "application/gzip",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // The first call has offset 0. Returning true after the piece
                                     // brings a second call with offset 65536, which ends up in
                                     // the waiting loop.
                                     if (offset == 0) {
                                         const std::string piece(1 << 16, 'y');
                                         first_piece_sent = sink.write(piece.data(), piece.size());
                                         return true;
                                     }
                                     while (!finished) std::this_thread::sleep_for(20ms);
                                     // Gives up the response with the announced length
                                     // unfulfilled. This is reached when the guard above sets
                                     // `finished`.
                                     return false;
                                 });
    });

    const auto home = dir.path() / "home";
    fs::create_directories(home);
    pid_t window_pid = -1;
    {
        e2e::WebDriver driver(WEBKIT_WEBDRIVER, (installed / "harbix").string(),
                              {"HOME=" + home.string(), "SHELL=/bin/sh", "http_proxy=", "https_proxy=", "all_proxy=",
                               "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "no_proxy=*"});
        for (const pid_t pid : e2e::descendants(driver.driver_pid())) {
            std::error_code error;
            // The driver starts the program, so it is found among the driver's descendants by its
            // executable. A process that has ended in between gives an error and an empty path,
            // which does not match.
            if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == installed / "harbix") {
                window_pid = pid;
            }
        }
        // Without a real process id, the closing and waiting below would have nothing to act on.
        ASSERT_GT(window_pid, 0);
        // Waiting here also clears the way for the later check that exactly one update folder
        // exists.
        wait_until([&] { return !fs::exists(leftover); }, 60s, "the leftover removed at start");

        wait_for(driver, "document.querySelector('.footer-buttons button')");
        driver.click(driver.find(".footer-buttons button"));
        // The strip reaches this phase once the check has found 99.0.0 in the manifest; its button
        // starts the download.
        wait_for(driver, "document.querySelector('.update-strip[data-phase=available]')");
        driver.click(driver.find(".update-strip .btn.honey"));
        wait_until(
            [&] {
                const auto folders = update_folders(apps);
                // The size is tested before front() is called, which must not happen on an empty
                // list.
                return first_piece_sent && folders.size() == 1 &&
                       fs::exists(apps / folders.front() / "update.tar.gz");
            },
            60s, "the download under way");

        ASSERT_TRUE(close_window_of(window_pid));
        // `finished` is still false, so no further byte arrives: the program has to break off a
        // silent download by itself to end within the limit.
        wait_until([&] { return !process_alive(window_pid); }, 60s, "the program ended");
    }
    // Looked at after the process has ended, so nothing can still be cleaning up; the folder must
    // have gone before the exit.
    EXPECT_EQ(update_folders(apps), std::vector<std::string>{});
    EXPECT_EQ(snapshot(installed), before);
}

}  // namespace
