// Installs through mirrors that fail the ways mirrors fail, with the real
// Node.js install script and the real npm: one that never answers, one whose
// package document is behind, one missing a file, one serving other bytes.
// Each leads the step to the next mirror, and bytes that do not match their
// digest are never unpacked.

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/planner.hpp"
#include "install/install_runner.hpp"
#include "install/mirror_check.hpp"
#include "sys/process.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using testsupport::read_file;
using testsupport::write_file;
using testsupport::write_script;

/// Long enough for a loaded machine's loopback, short enough that a mirror
/// that never answers is passed over soon.
constexpr std::chrono::seconds check_limit{5};

std::string shell_out(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"-c", script, "sh"};
    all.insert(all.end(), args.begin(), args.end());
    auto result = sys::run_captured(
        sys::Command{.program = "/bin/sh", .args = all, .env = {}, .time_limit = std::chrono::seconds(60)});
    if (!result || !result->status.success()) {
        ADD_FAILURE() << script << ": " << (result ? result->err : result.error());
        return "";
    }
    return result->out;
}

std::string sha256(const fs::path& file) { return shell_out("sha256sum \"$1\"", {file.string()}).substr(0, 64); }

/// A .tar.gz of `folder`'s entry `name`.
std::string pack(const fs::path& folder, const std::string& name) {
    const fs::path archive = folder / (name + ".tar.gz");
    shell_out("tar -czf \"$1\" -C \"$2\" \"$3\"", {archive.string(), folder.string(), name});
    return read_file(archive);
}

/// A mirror on 127.0.0.1 serving the files it is given (request path ->
/// bytes) and 404 for anything else, or, frozen, answering nothing at all.
class Mirror {
public:
    explicit Mirror(bool frozen = false) {
        m_server.Get(".*", [this, frozen](const httplib::Request& request, httplib::Response& response) {
            std::string path = request.path;
            // npm asks for a scoped name with its slash escaped.
            for (const char* escaped : {"%2f", "%2F"}) {
                if (const auto at = path.find(escaped); at != std::string::npos) path.replace(at, 3, "/");
            }
            {
                std::lock_guard lock(m_mutex);
                m_asked.push_back(path);
            }
            while (frozen && !m_released) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::lock_guard lock(m_mutex);
            if (const auto file = m_files.find(path); file != m_files.end() && !frozen) {
                response.set_content(file->second, "application/octet-stream");
            } else {
                response.status = 404;
            }
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // A stop before the loop runs would be missed, and the join would wait for ever.
        while (!m_server.is_running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Mirror() {
        m_released = true;
        m_server.stop();
        m_thread.join();
    }
    Mirror(const Mirror&) = delete;
    Mirror& operator=(const Mirror&) = delete;

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void serve(const std::string& path, std::string bytes) {
        std::lock_guard lock(m_mutex);
        m_files[path] = std::move(bytes);
    }
    [[nodiscard]] bool asked_for(const std::string& path) const {
        std::lock_guard lock(m_mutex);
        return std::find(m_asked.begin(), m_asked.end(), path) != m_asked.end();
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_released{false};
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_files;
    std::vector<std::string> m_asked;
};

/// Keeps the lines an install sends.
class Lines : public app::EventSink {
public:
    void emit(std::string_view, const app::Json& payload) override {
        std::lock_guard lock(m_mutex);
        if (payload["kind"] == "log") m_text += payload["line"].get<std::string>() + "\n";
    }
    [[nodiscard]] std::string text() const {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    [[nodiscard]] bool has(const std::string& line) const { return text().find(line + "\n") != std::string::npos; }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

bool arm64_machine() {
    utsname machine{};
    ::uname(&machine);
    const std::string name = machine.machine;
    return name == "aarch64" || name == "arm64";
}

class MirrorSwitch : public testing::Test {
protected:
    void SetUp() override {
        home = root.path() / "home";
        fs::create_directories(home);
        env.set("SHELL", "/bin/bash");
    }

    /// Runs the step through the runner with `settings`' mirrors, the step
    /// made again with `env` for each mirror tried.
    app::InstallOutcome run(engine::Settings settings, const std::function<engine::InstallStep(const engine::Settings&)>& make,
                            const engine::EnvList& extra) {
        const auto with_env = [&](const engine::Settings& chosen) {
            auto step = make(chosen);
            step.env.insert(step.env.end(), extra.begin(), extra.end());
            return step;
        };
        const app::MirrorSwitch mirrors{
            .settings = settings,
            .remake = [&](std::size_t, const engine::Settings& chosen) { return with_env(chosen); },
            .serves = [](const std::string& url) { return app::mirror_serves(url, check_limit); },
        };
        auto step = with_env(settings);
        step.provides_command.clear();
        const auto found = [] {
            app::ToolStatus status;
            status.installed = true;
            return status;
        };
        return app::run_install_steps(lines, {step}, "", found,
                                      {.stall = std::chrono::seconds(120), .total = std::chrono::seconds(600)},
                                      std::chrono::milliseconds(1), &mirrors);
    }

    testsupport::TempDir root{"harbix-mirror-switch"};
    testsupport::ScopedEnv env;
    fs::path home;
    Lines lines;
};

TEST_F(MirrorSwitch, NodeArchiveComesFromTheFirstMirrorThatServesTheRightBytes) {
    const std::string version(engine::portable_node_version);
    const std::string name = "node-v" + version + "-linux-" + (arm64_machine() ? "arm64" : "x64");
    const std::string archive_path = "/v" + version + "/" + name + ".tar.gz";
    const fs::path build = root.path() / "build";
    write_script(build / name / "bin" / "node", "#!/bin/sh\necho v" + version + "\n");
    write_script(build / name / "bin" / "npm", "#!/bin/sh\necho 11.0.0\n");
    const std::string good = pack(build, name);
    const std::string good_digest = sha256(build / (name + ".tar.gz"));
    write_file(build / name / "POISON", "other bytes");
    const std::string wrong = pack(build, name);
    const std::string wrong_digest = sha256(build / (name + ".tar.gz"));
    const std::string sums = good_digest + "  " + name + ".tar.gz\n";

    Mirror frozen(true), missing, other_bytes, right;
    missing.serve("/v" + version + "/SHASUMS256.txt", sums);
    // A mirror serving another archive with a checksum list to match: the
    // digest built into the application still refuses it.
    other_bytes.serve(archive_path, wrong);
    other_bytes.serve("/v" + version + "/SHASUMS256.txt", wrong_digest + "  " + name + ".tar.gz\n");
    right.serve(archive_path, good);
    right.serve("/v" + version + "/SHASUMS256.txt", sums);

    engine::Settings settings;
    settings.node_download_mirror = frozen.url();
    settings.fallback_mirrors.node = {missing.url(), other_bytes.url(), right.url()};
    settings.node_archive_sha256.linux_x64 = good_digest;
    settings.node_archive_sha256.linux_arm64 = good_digest;

    // Only the programs the script uses, so the machine's own Node.js stays
    // out of sight; tar notes the digest of every archive it is given.
    const fs::path bin = root.path() / "bin";
    fs::create_directories(bin);
    for (const char* tool : {"sh", "bash", "curl", "gzip", "awk", "mawk", "sha256sum", "grep", "sed", "rm", "mkdir",
                             "chmod", "touch", "uname", "cat", "env", "dirname", "mktemp", "mv", "head"}) {
        for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            if (fs::exists(fs::path(dir) / tool)) {
                fs::create_symlink(fs::path(dir) / tool, bin / tool);
                break;
            }
        }
    }
    const fs::path unpacked = root.path() / "unpacked.txt";
    std::string real_tar = shell_out("command -v tar");
    real_tar.erase(real_tar.find_last_not_of('\n') + 1);
    write_script(bin / "tar", "#!/bin/sh\nfor a in \"$@\"; do [ -f \"$a\" ] && sha256sum \"$a\" >> '" +
                                  unpacked.string() + "'; done\nexec " + real_tar + " \"$@\"\n");
    // The login shell's system profile may set PATH afresh; the user's own comes after it.
    write_file(home / ".profile", "PATH='" + bin.string() + "'\n");

    const auto outcome = run(
        settings,
        [](const engine::Settings& chosen) {
            return engine::node_prereq_step_linux(chosen, engine::Tool::claude_code, arm64_machine());
        },
        {{"HOME", home.string()}, {"PATH", bin.string()}});

    EXPECT_TRUE(outcome.ok()) << lines.text();
    EXPECT_TRUE(lines.has("  镜像 " + frozen.url() + " 没有及时提供 " + archive_path + ",换下一个镜像。")) << lines.text();
    EXPECT_TRUE(lines.has("  镜像 " + missing.url() + " 没有及时提供 " + archive_path + ",换下一个镜像。")) << lines.text();
    EXPECT_TRUE(lines.has("  下载源:" + other_bytes.url())) << lines.text();
    EXPECT_TRUE(lines.has("  ✗ 从镜像 " + other_bytes.url() + " 没装成功,换下一个镜像再试:" + right.url())) << lines.text();
    EXPECT_NE(lines.text().find("Node 安装包校验失败"), std::string::npos) << lines.text();
    const std::string tar_log = read_file(unpacked);
    EXPECT_EQ(tar_log.find(wrong_digest), std::string::npos) << "the other bytes were unpacked";
    EXPECT_NE(tar_log.find(good_digest), std::string::npos) << tar_log << lines.text();
    const fs::path node_dir = home / ".qelvo-node" / name;
    EXPECT_TRUE(fs::exists(node_dir / "bin" / "node"));
    EXPECT_FALSE(fs::exists(node_dir / "POISON"));
    EXPECT_TRUE(right.asked_for(archive_path));
}

/// A package like Claude Code's: its command prints its version.
struct Package {
    std::string tarball;
    std::string integrity;
    std::string shasum;
};

Package pack_package(const fs::path& work, const std::string& tag, bool poisoned) {
    const fs::path folder = work / tag / "package";
    write_file(folder / "package.json",
               Json{{"name", "@anthropic-ai/claude-code"}, {"version", "2.0.14"}, {"bin", {{"claude", "cli.js"}}}}.dump());
    write_file(folder / "cli.js", "#!/usr/bin/env node\nconsole.log('2.0.14 (Claude Code)');\n");
    if (poisoned) write_file(folder / "POISON", "other bytes");
    const fs::path tgz = work / tag / "package.tgz";
    shell_out("tar -czf \"$1\" -C \"$2\" package", {tgz.string(), (work / tag).string()});
    return {read_file(tgz),
            "sha512-" + shell_out("openssl dgst -sha512 -binary \"$1\" | base64 | tr -d '\\n'", {tgz.string()}),
            shell_out("sha1sum \"$1\"", {tgz.string()}).substr(0, 40)};
}

TEST_F(MirrorSwitch, NpmInstallMovesOnFromStaleMissingAndWrongPackages) {
    if (!sys::find_on_path("npm")) GTEST_SKIP() << "npm is needed";
    const std::string name = "@anthropic-ai/claude-code";
    const std::string tarball = "/" + name + "/-/claude-code-2.0.14.tgz";
    const auto good = pack_package(root.path(), "good", false);
    const auto poisoned = pack_package(root.path(), "poisoned", true);
    const auto document = [&](const Mirror& mirror, bool with_version) {
        Json versions = Json::object();
        if (with_version) {
            versions["2.0.14"] = {{"name", name},
                                  {"version", "2.0.14"},
                                  {"bin", {{"claude", "cli.js"}}},
                                  {"dist", {{"tarball", mirror.url() + tarball},
                                            {"shasum", good.shasum},
                                            {"integrity", good.integrity}}}};
        }
        return Json{{"name", name}, {"dist-tags", {{"latest", "2.0.14"}}}, {"versions", versions}}.dump();
    };

    Mirror frozen(true), stale, missing, other_bytes, right;
    // Its tags name a release whose record has not arrived yet.
    stale.serve("/" + name, document(stale, false));
    missing.serve("/" + name, document(missing, true));
    other_bytes.serve("/" + name, document(other_bytes, true));
    other_bytes.serve(tarball, poisoned.tarball);
    right.serve("/" + name, document(right, true));
    right.serve(tarball, good.tarball);

    engine::Settings settings;
    settings.npm_registry_mirror = frozen.url();
    settings.fallback_mirrors.npm = {stale.url(), missing.url(), other_bytes.url(), right.url()};
    const fs::path prefix = home / ".npm-global";
    write_file(home / ".npmrc", "prefix=" + prefix.string() + "\nupdate-notifier=false\naudit=false\nfund=false\n");
    const char* path = std::getenv("PATH");

    const auto outcome = run(
        settings,
        [](const engine::Settings& chosen) {
            return engine::install_plan(engine::Tool::claude_code, engine::Platform::linux,
                                        {.node_version = common::Semver{22, 20, 0}}, chosen)
                .steps.front();
        },
        {{"HOME", home.string()}, {"PATH", (prefix / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
         {"npm_config_fetch_retries", "0"}});

    EXPECT_TRUE(outcome.ok()) << lines.text();
    const std::string escaped = "/@anthropic-ai%2fclaude-code";
    EXPECT_TRUE(lines.has("  镜像 " + frozen.url() + " 没有及时提供 " + escaped + ",换下一个镜像。")) << lines.text();
    EXPECT_TRUE(lines.has("  下载源:" + stale.url())) << lines.text();
    EXPECT_TRUE(lines.has("  ✗ 从镜像 " + stale.url() + " 没装成功,换下一个镜像再试:" + missing.url())) << lines.text();
    EXPECT_TRUE(lines.has("  ✗ 从镜像 " + missing.url() + " 没装成功,换下一个镜像再试:" + other_bytes.url()))
        << lines.text();
    EXPECT_TRUE(lines.has("  ✗ 从镜像 " + other_bytes.url() + " 没装成功,换下一个镜像再试:" + right.url()))
        << lines.text();
    EXPECT_TRUE(missing.asked_for(tarball));
    EXPECT_TRUE(other_bytes.asked_for(tarball));
    EXPECT_TRUE(right.asked_for(tarball));
    const fs::path installed = prefix / "lib" / "node_modules" / "@anthropic-ai" / "claude-code";
    EXPECT_TRUE(fs::exists(installed / "cli.js"));
    EXPECT_TRUE(fs::exists(prefix / "bin" / "claude"));
    EXPECT_EQ(shell_out("find \"$1\" -name POISON", {root.path().string() + "/home"}), "");
}

}  // namespace
