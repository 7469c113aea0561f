// Runs the private Node.js install scripts for real, in /bin/sh as a step
// runs, and through the install runner with bash, zsh and fish as the login
// shell, against a Node.js mirror served on 127.0.0.1, inside a throwaway
// home folder.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/mirrors.hpp"
#include "engine/planner.hpp"
#include "install/install_runner.hpp"
#include "install/streaming_runner.hpp"
#include "sys/login_shell.hpp"
#include "sys/process.hpp"
#include "testsupport/login_shells.hpp"
#include "testsupport/processes.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using engine::Platform;
using engine::Tool;
using testsupport::processes_mentioning;

const std::string version(engine::portable_node_version);

/// The processor's name in Node.js's archives, as the script picks it.
std::string node_arch() {
    utsname machine{};
    ::uname(&machine);
    const std::string name = machine.machine;
    return name == "aarch64" || name == "arm64" ? "arm64" : "x64";
}
const std::string arch = node_arch();

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text, bool executable = false) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (executable) {
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    }
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

sys::CapturedOutput run(const std::string& program, std::vector<std::string> args,
                        engine::EnvList env = {}) {
    auto result = sys::run_captured(sys::Command{.program = program, .args = std::move(args),
                                                 .env = std::move(env), .time_limit = std::chrono::seconds(120)});
    if (!result) {
        ADD_FAILURE() << program << ": " << result.error();
        return {};
    }
    return std::move(result).value();
}

class NodeScript : public ::testing::Test {
protected:
    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        m_root = fs::temp_directory_path() / ("harbix-node-script-" + std::to_string(::getpid()) + "-" + test);
        fs::remove_all(m_root);
        m_home = m_root / "home";
        fs::create_directories(m_home);
        make_tool_folder();
        m_server.set_logger([this](const httplib::Request& request, const httplib::Response&) {
            if (request.path.ends_with(".tar.gz")) {
                ++m_archive_downloads;
            }
        });
        fs::create_directories(m_root / "mirror");
        m_server.set_mount_point("/dist", (m_root / "mirror").string());
        // A mirror that answers, sends the first bytes of the archive, then
        // nothing more: the connection stays open, as a stalled one does.
        m_server.Get("/frozen/.*", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(
                50'000'000, "application/gzip", [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset == 0) {
                        const std::string first(4096, 'x');
                        return sink.write(first.data(), first.size());
                    }
                    while (!m_releasing && sink.is_writable()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    }
                    return false;
                });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    void TearDown() override {
        m_releasing = true;
        m_server.stop();
        m_thread.join();
        fs::remove_all(m_root);
    }

    /// Only the programs the scripts use, so the machine's own Node.js stays out of sight.
    void make_tool_folder() {
        const fs::path bin = m_root / "bin";
        fs::create_directories(bin);
        for (const char* tool : {"bash", "sh", "curl", "tar", "gzip", "awk", "mawk", "sha256sum", "shasum", "perl",
                                 "grep", "sed", "rm", "mkdir", "chmod", "touch", "uname", "cat", "env", "dirname",
                                 "mktemp", "mv", "sleep"}) {
            for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
                if (fs::exists(fs::path(dir) / tool)) {
                    fs::create_symlink(fs::path(dir) / tool, bin / tool);
                    break;
                }
            }
        }
    }

    /// A Node.js release folder on the mirror holding one archive for `os`,
    /// listed in its SHASUMS256.txt. The archive's digest is what the
    /// application is built with, unless `pinned` is false.
    void publish_node(const std::string& os, bool correct_checksum = true, bool pinned = true) {
        const std::string name = "node-v" + version + "-" + os + "-" + arch;
        const fs::path build = m_root / "build" / name;
        write_file(build / "bin" / "node", "#!/bin/sh\necho v" + version + "\n", true);
        write_file(build / "bin" / "npm", "#!/bin/sh\necho 11.19.1\n", true);
        write_file(build / "bin" / "npx", "#!/bin/sh\n", true);
        const fs::path version_dir = m_root / "mirror" / ("v" + version);
        fs::create_directories(version_dir);
        const std::string archive = name + ".tar.gz";
        run("tar", {"-czf", (version_dir / archive).string(), "-C", (m_root / "build").string(), name});
        const std::string digest = run("sha256sum", {(version_dir / archive).string()}).out.substr(0, 64);
        m_pinned = pinned ? digest : other_than(digest);
        write_file(version_dir / "SHASUMS256.txt", std::string(64, 'a') + "  node-v" + version + "-win-x64.zip\n" +
                                                       (correct_checksum ? digest : other_than(digest)) + "  " +
                                                       archive + "\n");
    }

    static std::string other_than(std::string digest) {
        return digest.replace(0, 8, digest[0] == '0' ? "11111111" : "00000000");
    }

    /// A `node` on the PATH that reports the given version.
    void install_existing_node(const std::string& reported) {
        write_file(m_root / "existing" / "node", "#!/bin/sh\necho " + reported + "\n", true);
    }

    sys::CapturedOutput run_script(Platform platform, Tool tool = Tool::claude_code) {
        const auto step = node_step(platform, tool);
        engine::EnvList env = step.env;
        env.emplace_back("HOME", m_home.string());
        env.emplace_back("PATH", (m_root / "existing").string() + ":" + (m_root / "bin").string());
        env.emplace_back("SHELL", platform == Platform::macos ? "/bin/zsh" : "/bin/bash");
        return run((m_root / "bin" / "sh").string(), {"-c", step.command}, env);
    }

    engine::InstallStep node_step(Platform platform, Tool tool = Tool::claude_code) const {
        engine::Settings settings;
        settings.node_download_mirror = "http://127.0.0.1:" + std::to_string(m_port) + "/dist";
        settings.npm_registry_mirror = npm_mirror();
        for (auto* digest : {&settings.node_archive_sha256.linux_x64, &settings.node_archive_sha256.linux_arm64,
                             &settings.node_archive_sha256.darwin_x64, &settings.node_archive_sha256.darwin_arm64}) {
            *digest = m_pinned;
        }
        return platform == Platform::macos ? engine::node_prereq_step_mac(settings, tool)
                                           : engine::node_prereq_step_linux(settings, tool);
    }

    std::string npm_mirror() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/npm"; }

    fs::path node_dir(const std::string& os) const {
        return m_home / ".qelvo-node" / ("node-v" + version + "-" + os + "-" + arch);
    }

    fs::path m_root;
    fs::path m_home;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_archive_downloads{0};
    std::atomic<bool> m_releasing{false};
    std::string m_pinned;
};

/// Keeps the lines an install sends.
class CollectedLines : public app::EventSink {
public:
    void emit(std::string_view, const app::Json& payload) override {
        std::lock_guard lock(m_mutex);
        if (payload["kind"] == "log") {
            m_lines.push_back(payload["line"]);
        }
    }
    [[nodiscard]] std::string text() const {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const auto& line : m_lines) {
            all += line + "\n";
        }
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

TEST_F(NodeScript, InstallsFromTheMirrorAndAddsProfileLinesOnce) {
    // Neither has fish, and only the Mac (login shell zsh) has zsh: the
    // profiles of shells the user does not have are not made.
    struct Flavor {
        Platform platform;
        std::string os;
        std::vector<std::string> profiles;
        std::vector<std::string> not_made;
    };
    for (const auto& flavor :
         {Flavor{Platform::linux, "linux", {".profile"}, {".zprofile", ".zshrc", ".config", ".bash_profile"}},
          Flavor{Platform::macos, "darwin", {".zprofile", ".zshrc", ".bash_profile"}, {".config", ".profile"}}}) {
        SCOPED_TRACE(flavor.os);
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        publish_node(flavor.os);
        const auto first = run_script(flavor.platform);
        EXPECT_TRUE(first.status.success()) << first.out << first.err;
        const std::string url = "http://127.0.0.1:" + std::to_string(m_port) + "/dist/v" + version + "/node-v" +
                                version + "-" + flavor.os + "-" + arch + ".tar.gz";
        EXPECT_NE(first.out.find("qelvo: downloading Node from China mirror (" + url + ")..."), std::string::npos);
        EXPECT_NE(first.out.find("qelvo: Node ready at " + node_dir(flavor.os).string() +
                                 " (added to PATH + shell profiles)"),
                  std::string::npos);
        EXPECT_EQ(run((node_dir(flavor.os) / "bin" / "node").string(), {}).out, "v" + version + "\n");
        EXPECT_FALSE(fs::exists(m_home / ".qelvo-node" / "node.tar.gz"));

        const int downloads = m_archive_downloads;
        const auto second = run_script(flavor.platform);
        EXPECT_TRUE(second.status.success()) << second.err;
        EXPECT_EQ(m_archive_downloads, downloads) << "an earlier install is reused";
        for (const auto& profile : flavor.profiles) {
            const std::string text = read_file(m_home / profile);
            EXPECT_EQ(count(text, "# qelvo-node"), 1u) << profile;
            EXPECT_NE(text.find("\nexport PATH=\"" + (node_dir(flavor.os) / "bin").string() + ":$PATH\"\n"),
                      std::string::npos)
                << profile;
        }
        for (const auto& profile : flavor.not_made) {
            EXPECT_FALSE(fs::exists(m_home / profile)) << profile;
        }
    }
}

TEST_F(NodeScript, PointsItsOwnNpmAtTheMirrorAndTheUsersNpmrcStillWins) {
    const auto npm = sys::find_on_path("npm");
    const auto node = sys::find_on_path("node");
    ASSERT_TRUE(npm && node) << "npm is needed";
    publish_node("linux");
    const auto installed = run_script(Platform::linux);
    ASSERT_TRUE(installed.status.success()) << installed.err;
    const fs::path npmrc = node_dir("linux") / "etc" / "npmrc";
    EXPECT_EQ(read_file(npmrc), "registry=" + npm_mirror() + "/\n");

    // What npm run by that Node.js reads: its prefix's npmrc, unless the
    // user's own ~/.npmrc names a registry.
    const auto registry = [&] {
        return run("env", {"-u", "npm_config_registry", "-u", "NPM_CONFIG_REGISTRY", "-u", "npm_config_userconfig",
                           "-u", "NPM_CONFIG_USERCONFIG", "-u", "npm_config_globalconfig", "-u",
                           "NPM_CONFIG_GLOBALCONFIG", "HOME=" + m_home.string(),
                           "PATH=" + fs::path(*node).parent_path().string() + ":/usr/bin:/bin",
                           "npm_config_prefix=" + node_dir("linux").string(), *npm, "config", "get", "registry"})
            .out;
    };
    EXPECT_EQ(registry(), npm_mirror() + "/\n");
    write_file(m_home / ".npmrc", "registry=http://127.0.0.1:9/mine/\n");
    EXPECT_EQ(registry(), "http://127.0.0.1:9/mine/\n");

    // An earlier install of ours, found on the PATH, gets its npmrc as well.
    fs::remove(npmrc);
    const auto step = node_step(Platform::linux);
    auto env = step.env;
    env.emplace_back("HOME", m_home.string());
    env.emplace_back("PATH", (node_dir("linux") / "bin").string() + ":" + (m_root / "bin").string());
    const auto again = run((m_root / "bin" / "sh").string(), {"-c", step.command}, env);
    EXPECT_NE(again.out.find("found usable Node v" + version + ", skip install."), std::string::npos) << again.out;
    EXPECT_EQ(read_file(npmrc), "registry=" + npm_mirror() + "/\n");
}

TEST_F(NodeScript, OnLinuxAddsToAnExistingBashProfileInsteadOfProfile) {
    publish_node("linux");
    write_file(m_home / ".bash_profile", "# mine\n");
    const auto result = run_script(Platform::linux);
    EXPECT_TRUE(result.status.success()) << result.err;
    EXPECT_TRUE(read_file(m_home / ".bash_profile").starts_with("# mine\n\n# qelvo-node\n"));
    EXPECT_FALSE(fs::exists(m_home / ".profile"));
}

TEST_F(NodeScript, RefusesAnArchiveWhoseChecksumDiffers) {
    publish_node("linux", /*correct_checksum=*/false);
    const auto result = run_script(Platform::linux);
    EXPECT_FALSE(result.status.success());
    EXPECT_FALSE(fs::exists(node_dir("linux") / "bin" / "node"));
    EXPECT_FALSE(fs::exists(m_home / ".qelvo-node" / "node.tar.gz"));
    EXPECT_FALSE(fs::exists(m_home / ".zshrc")) << "nothing is added to the profiles";
}

TEST_F(NodeScript, RefusesAnArchiveThatIsNotThePinnedOneBeforeUnpackingIt) {
    // The mirror's own list agrees with its archive; the digest built in does not.
    publish_node("linux", /*correct_checksum=*/true, /*pinned=*/false);
    const auto result = run_script(Platform::linux);
    EXPECT_FALSE(result.status.success());
    EXPECT_NE(result.err.find("qelvo: Node 安装包校验失败(node-v" + version + "-linux-" + arch + ".tar.gz 的 SHA-256 是 "),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(",应为 " + m_pinned + "),已停止安装,没有解压。"), std::string::npos) << result.err;
    EXPECT_EQ(m_archive_downloads, 1);
    EXPECT_FALSE(fs::exists(node_dir("linux"))) << "nothing was unpacked";
    EXPECT_FALSE(fs::exists(m_home / ".qelvo-node" / "node.tar.gz"));
    EXPECT_FALSE(fs::exists(m_home / ".zshrc")) << "nothing is added to the profiles";
}

TEST_F(NodeScript, AnArchiveThatCannotBeDownloadedFailsInPlainWords) {
    publish_node("linux");
    fs::remove(m_root / "mirror" / ("v" + version) / ("node-v" + version + "-linux-" + arch + ".tar.gz"));
    const auto result = run_script(Platform::linux);
    EXPECT_FALSE(result.status.success());
    EXPECT_NE(result.err.find("qelvo: 没能从镜像下载 Node(http://127.0.0.1:"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(node_dir("linux")));
}

TEST_F(NodeScript, FailsWhenTheChecksumListCannotBeFetched) {
    publish_node("linux");
    fs::remove(m_root / "mirror" / ("v" + version) / "SHASUMS256.txt");
    const auto result = run_script(Platform::linux);
    EXPECT_FALSE(result.status.success());
    EXPECT_FALSE(fs::exists(node_dir("linux") / "bin" / "node"));
}

TEST_F(NodeScript, KeepsAnExistingNodeOnlyWhenItRunsTheToolOfTheStep) {
    publish_node("linux");
    struct Case {
        Tool tool;
        std::string version;
        bool kept;
    };
    for (const auto& c : {Case{Tool::claude_code, "v22.19.0", true}, Case{Tool::claude_code, "v23.1.0", true},
                          Case{Tool::claude_code, "v22.5.0", false}, Case{Tool::claude_code, "v18.20.4", false},
                          Case{Tool::claude_code, "garbage", false}, Case{Tool::codex, "v22.20.0", true},
                          Case{Tool::codex, "v20.19.0", false}, Case{Tool::openclaw, "v22.20.0", false},
                          Case{Tool::openclaw, "v24.15.9", false}, Case{Tool::openclaw, "v24.16.0", true},
                          Case{Tool::openclaw, "v25.3.0", false}, Case{Tool::openclaw, "v26.1.0", true},
                          Case{Tool::openclaw, "v26.1.0-nightly2026", true}, Case{Tool::openclaw, "v26", false}}) {
        SCOPED_TRACE(std::string(engine::tool_id(c.tool)) + " " + c.version);
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        install_existing_node(c.version);
        const int downloads = m_archive_downloads;
        const auto result = run_script(Platform::linux, c.tool);
        EXPECT_TRUE(result.status.success()) << result.err;
        EXPECT_EQ(result.out.find("found usable Node " + c.version + ", skip install.") != std::string::npos, c.kept);
        EXPECT_EQ(m_archive_downloads == downloads, c.kept);
        EXPECT_EQ(fs::exists(node_dir("linux")), !c.kept);
    }
}

TEST_F(NodeScript, InstallsIntoPlaceOnlyWhenCompleteAndClearsWhatEarlierRunsLeft) {
    publish_node("linux");
    const fs::path base = m_home / ".qelvo-node";
    write_file(base / ".download.Ab12Cd" / "node.tar.gz", "half an archive of a run that was killed");
    write_file(base / ("node-v20.1.0-linux-" + arch) / "bin" / "node", "#!/bin/sh\necho v20.1.0\n", true);
    const auto result = run_script(Platform::linux);
    ASSERT_TRUE(result.status.success()) << result.err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base)) {
        left.push_back(entry.path().filename());
    }
    EXPECT_EQ(left, std::vector<std::string>{node_dir("linux").filename()});
}

TEST_F(NodeScript, AFrozenDownloadIsEndedAndLeavesNoHalfNodeAndNoProcess) {
    struct Case {
        std::string name;
        bool stopped_by_user;
        std::string cause;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"stalled", false, "stalled", "  ✗ 下载卡住了:已经 3 秒没有任何进展"},
        {"stopped", true, "stopped", "  ✗ 已按你的要求停止安装。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        engine::Settings settings;
        settings.node_download_mirror = "http://127.0.0.1:" + std::to_string(m_port) + "/frozen";
        settings.node_archive_sha256.linux_x64 = std::string(64, 'a');
        settings.node_archive_sha256.linux_arm64 = std::string(64, 'a');
        auto step = engine::node_prereq_step_linux(settings, Tool::claude_code);
        step.env.emplace_back("HOME", m_home.string());
        step.env.emplace_back("PATH", (m_root / "bin").string());
        step.env.emplace_back("SHELL", (m_root / "bin" / "bash").string());

        std::atomic<bool> stop{false};
        app::StepLimits limits;
        if (c.stopped_by_user) {
            limits.stop = &stop;
        } else {
            limits.stall = std::chrono::seconds(3);
        }
        std::thread user([&] {
            if (c.stopped_by_user) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                stop = true;
            }
        });
        CollectedLines events;
        ::setenv("SHELL", (m_root / "bin" / "bash").string().c_str(), 1);
        const auto outcome = app::run_install_steps(events, {step}, "", [] { return app::ToolStatus{}; }, limits,
                                                    std::chrono::milliseconds(1));
        user.join();
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(app::cause_name(*outcome.failure), c.cause);
        const std::string log = events.text();
        EXPECT_NE(log.find("qelvo: downloading Node"), std::string::npos) << log;
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        const fs::path base = m_home / ".qelvo-node";
        EXPECT_FALSE(fs::exists(node_dir("linux"))) << "no half Node.js";
        for (const auto& entry : fs::directory_iterator(base)) {
            ADD_FAILURE() << "left behind: " << entry.path();
        }
        EXPECT_EQ(processes_mentioning(":" + std::to_string(m_port) + "/frozen"), std::vector<std::string>{});
    }
}

/// The Node.js step as an install runs it, with each login shell; the user's
/// profile (in that shell's language) sets PATH to the scripts' tools only.
class NodeScriptInEachLoginShell : public NodeScript, public ::testing::WithParamInterface<testsupport::LoginShell> {};

TEST_P(NodeScriptInEachLoginShell, InstallsNodeAndTheShellFindsIt) {
    const auto& shell = GetParam();
    ASSERT_FALSE(shell.program.empty()) << shell.name << " is not installed";
    publish_node("linux");
    // What the profile set: only the tools the scripts use, not even the login shell.
    testsupport::put_first_on_path(shell, m_home, m_root / "bin", testsupport::RestOfPath::dropped);
    testsupport::ScopedEnv env;
    env.set("HOME", m_home.string());
    env.set("SHELL", shell.program.string());
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("ZDOTDIR", std::nullopt);
    // A leftover of a killed run: the glob that matches it must not stop zsh,
    // nor the one that matches nothing after it.
    write_file(m_home / ".qelvo-node" / ".download.Ab12Cd" / "node.tar.gz", "half");

    CollectedLines events;
    const auto step = node_step(Platform::linux);
    const auto result = app::run_command_streaming(events, step.command, step.env);
    ASSERT_TRUE(result) << result.error();
    const std::string log = events.text();
    EXPECT_TRUE(result->succeeded) << log;
    EXPECT_NE(log.find("qelvo: Node ready at " + node_dir("linux").string() + " (added to PATH + shell profiles)"),
              std::string::npos)
        << log;
    EXPECT_TRUE(log.starts_with("qelvo: downloading Node from China mirror")) << "nothing of the shell's own: " << log;
    EXPECT_EQ(testsupport::listing(m_home / ".qelvo-node"), std::vector<std::string>{node_dir("linux").filename()});

    // A new login shell of the same kind now finds the private Node.js first.
    auto probe = sys::login_shell_command("command -v node; node");
    probe.time_limit = std::chrono::seconds(60);
    const auto found = sys::run_captured(probe);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(found->out, (node_dir("linux") / "bin" / "node").string() + "\nv" + version + "\n") << found->err;
    EXPECT_EQ(fs::exists(m_home / ".config" / "fish" / "config.fish"), shell.name == "fish");
    EXPECT_EQ(fs::exists(m_home / ".zshrc"), shell.name == "zsh");

    // Once only, however often it runs.
    CollectedLines again;
    ASSERT_TRUE(app::run_command_streaming(again, step.command, step.env));
    const auto profile = m_home / (shell.name == "fish" ? ".config/fish/config.fish"
                                  : shell.name == "zsh"  ? ".zprofile"
                                                         : ".bash_profile");
    EXPECT_EQ(count(read_file(profile), "# qelvo-node"), 1u) << read_file(profile);
}

INSTANTIATE_TEST_SUITE_P(Shells, NodeScriptInEachLoginShell, ::testing::ValuesIn(testsupport::login_shells()),
                         testsupport::LoginShellName{});

}  // namespace
