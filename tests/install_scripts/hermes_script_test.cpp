// Runs the Hermes install step's script for real, in bash, against a Hermes
// site served on 127.0.0.1, inside a throwaway home folder: the official
// installer runs only when it was downloaded whole, and its status is the step's.

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <cstdint>
#include <optional>
#include <ostream>
#include <thread>

#include "engine/planner.hpp"
#include "sys/process.hpp"

namespace {

namespace fs = std::filesystem;

struct SiteCase {
    const char* name;
    /// The installer's body, or nothing for a site that answers 404.
    std::optional<std::string> installer;
    bool site_up;
    int status;
    const char* printed;
};

void PrintTo(const SiteCase& site, std::ostream* out) { *out << site.name; }

class HermesScript : public ::testing::TestWithParam<SiteCase> {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / ("harbix-hermes-script-" + std::to_string(::getpid()) + "-" +
                                              std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        fs::create_directories(m_root / "tmp");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path m_root;
};

TEST_P(HermesScript, RunsTheInstallerOnlyWhenItWasDownloaded) {
    const SiteCase& c = GetParam();
    httplib::Server site;
    site.Get("/install.sh", [&](const httplib::Request&, httplib::Response& response) {
        if (c.installer) {
            response.set_content(*c.installer, "text/plain");
        } else {
            response.status = 404;
        }
    });
    // Port 9 of the loopback has nobody listening: the connection is refused.
    int port = 9;
    std::thread serving;
    if (c.site_up) {
        port = site.bind_to_any_port("127.0.0.1");
        serving = std::thread([&] { site.listen_after_bind(); });
    }

    engine::Settings settings;
    settings.hermes_site_url = "http://127.0.0.1:" + std::to_string(port);
    settings.github_proxy_prefix = "http://127.0.0.1:9/ghproxy";
    settings.github_base_url = "https://github.com/";
    const auto step = engine::install_plan(engine::Tool::hermes, engine::Platform::linux, {}, settings).steps.at(0);
    engine::EnvList env = step.env;
    env.emplace_back("HOME", (m_root / "home").string());
    env.emplace_back("TMPDIR", (m_root / "tmp").string());
    const auto ran = sys::run_captured(sys::Command{
        .program = "/bin/bash", .args = {"-c", step.command}, .env = env, .time_limit = std::chrono::seconds(60)});
    if (c.site_up) {
        site.stop();
        serving.join();
    }
    ASSERT_TRUE(ran) << ran.error();
    const std::string& out = ran->out;
    EXPECT_EQ(ran->status.code, c.status) << out;
    EXPECT_NE(out.find(c.printed), std::string::npos) << out;
    // The downloaded installer never stays behind.
    EXPECT_TRUE(fs::is_empty(m_root / "tmp"));
}

const std::string refused_line = "qelvo: 没能下载 Hermes 的安装程序(";

INSTANTIATE_TEST_SUITE_P(
    Sites, HermesScript,
    ::testing::Values(SiteCase{"Installs", "echo installer ran\n", true, 0, "installer ran"},
                      SiteCase{"InstallerFails", "echo installer ran\nexit 3\n", true, 3, "installer ran"},
                      SiteCase{"NotFound", std::nullopt, true, 1, refused_line.c_str()},
                      SiteCase{"EmptyInstaller", "", true, 1, refused_line.c_str()},
                      SiteCase{"SiteRefuses", "echo installer ran\n", false, 1, refused_line.c_str()}),
    [](const ::testing::TestParamInfo<SiteCase>& site) { return std::string(site.param.name); });

}  // namespace
