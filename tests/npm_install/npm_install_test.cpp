// Installs Claude Code for real: `harbix invoke run_install` runs npm in a
// login shell against an npm registry served here on 127.0.0.1, inside a
// throwaway home folder whose .npmrc keeps npm's global prefix inside it.
// The package, like the real one, works only once its postinstall script has
// placed its program, which npm 12 runs only for packages it is told to
// allow: each of npm 10, 11 and 12 must run it, and with bash, zsh and fish
// as the login shell.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "engine/node_requirements.hpp"
#include "probe/environment.hpp"
#include "sys/detached.hpp"
#include "sys/login_shell.hpp"
#include "sys/process.hpp"
#include "testsupport/login_shells.hpp"
#include "testsupport/scaffolding.hpp"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int port = HARBIX_E2E_NPM_PORT;
const std::string registry = "http://127.0.0.1:" + std::to_string(port);
const std::string tarball_path = "/@anthropic-ai/claude-code/-/claude-code-2.0.14.tgz";

using testsupport::read_file;
using testsupport::write_file;

sys::CapturedOutput run(std::vector<std::string> command, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const std::string program = command.front();
    command.erase(command.begin());
    auto result = sys::run_captured(
        sys::Command{.program = program, .args = std::move(command), .env = {}, .time_limit = limit});
    if (!result) {
        ADD_FAILURE() << program << ": " << result.error();
        return {};
    }
    return std::move(result).value();
}

/// One version of a package: what its package.json says besides name and
/// version, and its files.
struct Release {
    std::string version;
    Json manifest;
    std::vector<std::pair<std::string, std::string>> files;
};

/// "@anthropic-ai/claude-code" 2.0.14. Its "claude" command prints its
/// version once the package's postinstall script has written the file the
/// command loads, as the real package's script places its native program;
/// before that it fails.
Release claude_code() {
    return {"2.0.14",
            {{"bin", {{"claude", "cli.js"}}}, {"scripts", {{"postinstall", "node install.cjs"}}}},
            {{"cli.js", "#!/usr/bin/env node\nrequire('./placed.cjs');\n"},
             {"install.cjs", "require('fs').writeFileSync(require('path').join(__dirname, 'placed.cjs'),\n"
                             "  \"console.log('2.0.14 (Claude Code)');\\n\");\n"}}};
}

/// A release of "@anthropic-ai/claude-code" built like 2.0.14, whose
/// optional dependencies are `platform_packages` at the same version.
Release claude_code_at(const std::string& version, const std::vector<std::string>& platform_packages = {}) {
    Release release = claude_code();
    release.version = version;
    release.files[1].second = "require('fs').writeFileSync(require('path').join(__dirname, 'placed.cjs'),\n"
                              "  \"console.log('" + version + " (Claude Code)');\\n\");\n";
    for (const auto& name : platform_packages) {
        release.manifest["optionalDependencies"][name] = version;
    }
    return release;
}

/// "@openai/codex" at `version`: its command prints "codex-cli" and the version.
Release codex_at(const std::string& version) {
    return {version,
            {{"bin", {{"codex", "codex.js"}}}},
            {{"codex.js", "#!/usr/bin/env node\nconsole.log('codex-cli " + version + "');\n"}}};
}

/// This machine's Claude Code platform package, as its install script names it.
std::string claude_platform_package() {
    const auto machine = run({"uname", "-m"}).out;
    return std::string("@anthropic-ai/claude-code-linux-") + (machine.starts_with("aarch64") ? "arm64" : "x64");
}

/// A registry on 127.0.0.1 holding the given packages, each under its name
/// with its last release as "latest"; asking for anything else answers 404.
class Registry {
public:
    Registry(const fs::path& work, const std::vector<std::pair<std::string, std::vector<Release>>>& packages) {
        for (const auto& [name, releases] : packages) {
            publish(work, name, releases);
        }
        m_server.Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request.path);
            }
            // npm asks for a scoped name with its slash escaped.
            std::string path = request.path;
            for (const char* escaped : {"%2f", "%2F"}) {
                if (const auto at = path.find(escaped); at != std::string::npos) {
                    path.replace(at, 3, "/");
                }
            }
            if (const auto file = m_files.find(path); file != m_files.end()) {
                response.set_content(file->second, path.ends_with(".tgz") ? "application/octet-stream"
                                                                          : "application/json");
            } else {
                response.status = 404;
                response.set_content(R"({"error":"Not found"})", "application/json");
            }
        });
        if (!m_server.bind_to_port("127.0.0.1", port)) {
            throw std::runtime_error("the registry cannot bind 127.0.0.1:" + std::to_string(port));
        }
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~Registry() {
        m_server.stop();
        m_thread.join();
    }
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    [[nodiscard]] std::vector<std::string> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    void publish(const fs::path& work, const std::string& name, const std::vector<Release>& releases) {
        const std::string base = name.substr(name.find('/') + 1);
        Json versions = Json::object();
        for (const auto& release : releases) {
            Json manifest = {{"name", name}, {"version", release.version}};
            manifest.update(release.manifest);
            const fs::path package = work / "package-src" / (base + "-" + release.version) / "package";
            write_file(package / "package.json", manifest.dump());
            for (const auto& [file, text] : release.files) {
                write_file(package / file, text);
            }
            const fs::path tgz = work / (base + "-" + release.version + ".tgz");
            ASSERT_TRUE(run({"tar", "-czf", tgz.string(), "-C", package.parent_path().string(), "package"})
                            .status.success());
            const std::string path = "/" + name + "/-/" + base + "-" + release.version + ".tgz";
            m_files[path] = read_file(tgz);
            const std::string shasum = run({"shasum", "-a", "1", tgz.string()}).out.substr(0, 40);
            const std::string integrity =
                run({"sh", "-c", "openssl dgst -sha512 -binary \"$0\" | base64 | tr -d '\\n'", tgz.string()}).out;
            if (manifest.contains("scripts")) {
                manifest["hasInstallScript"] = true;
            }
            manifest["dist"] = {{"tarball", registry + path}, {"shasum", shasum}, {"integrity", "sha512-" + integrity}};
            versions[release.version] = manifest;
        }
        m_files["/" + name] =
            Json{{"name", name}, {"dist-tags", {{"latest", releases.back().version}}}, {"versions", versions}}.dump();
    }

    httplib::Server m_server;
    std::thread m_thread;
    /// Request path -> answer.
    std::map<std::string, std::string> m_files;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

/// One npm: its major version, and how to run it ("" for this machine's own).
struct Npm {
    int major;
    std::string node;
    std::string cli;
};

/// npm 10, this machine's npm (11) and npm 12; the two pinned ones run on the
/// pinned Node.js 24 that npm 12 needs.
std::vector<Npm> npms() {
    std::vector<Npm> list{{11, "", ""}};
#ifdef HARBIX_REAL_TOOLS_DIR
    const std::string modules = std::string(HARBIX_REAL_TOOLS_DIR) + "/node_modules";
    const std::string node = std::string(HARBIX_REAL_TOOLS_NODE_BIN) + "/node";
    list.insert(list.begin(), Npm{10, node, modules + "/npm-10/bin/npm-cli.js"});
    list.push_back(Npm{12, node, modules + "/npm/bin/npm-cli.js"});
#endif
    return list;
}

class NpmInstall : public testing::Test {
protected:
    void SetUp() override {
        home = root / "home";
        prefix = home / ".npm-global";
        fs::create_directories(home);
        // npm's global prefix stays inside the temporary home, and nothing
        // but the registry is asked for anything.
        write_file(home / ".npmrc", "prefix=" + prefix.string() +
                                        "\nupdate-notifier=false\naudit=false\nfund=false\n");
        use_npm(Npm{11, "", ""});

        // This machine's Node.js may be older than the minimum, which would
        // plan the private Node.js download first; the probe (which runs
        // "node --version" on harbix's own PATH) is shown a new enough one
        // while npm keeps running on the real Node.js.
        const auto found = sys::find_on_path("node");
        ASSERT_TRUE(found) << "node is needed";
        real_node = *found;
        probe_sees("v22.20.0");
    }

    /// What harbix's probe is told "node --version" answers.
    void probe_sees(const std::string& version) {
        testsupport::write_script(root / "probe-bin" / "node", "#!/bin/sh\n[ \"$1\" = --version ] && { echo " +
                                                                   version + "; exit 0; }\nexec '" + real_node +
                                                                   "' \"$@\"\n");
    }

    /// The login shell finds the installed tools first, then the given npm.
    void use_npm(const Npm& npm) {
        const fs::path npm_bin = root / ("npm-" + std::to_string(npm.major));
        std::string path = (prefix / "bin").string();
        if (!npm.cli.empty()) {
            testsupport::write_script(npm_bin / "npm",
                                      "#!/bin/sh\nexec '" + npm.node + "' '" + npm.cli + "' \"$@\"\n");
            path += ":" + npm_bin.string();
        }
        testsupport::put_first_on_path(login_shell, home, path);
    }

    /// `env`, clearing what could steer npm or the shell, with HOME, SHELL
    /// and PATH of the temporary home.
    std::vector<std::string> clean_environment() const {
        std::vector<std::string> command{"env"};
        for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy",
                                 "npm_config_registry", "npm_config_prefix", "NPM_CONFIG_PREFIX",
                                 "npm_config_userconfig", "NPM_CONFIG_USERCONFIG"}) {
            command.insert(command.end(), {"-u", name});
        }
        const char* path = std::getenv("PATH");
        command.push_back("HOME=" + home.string());
        command.push_back("SHELL=" + login_shell.program.string());
        command.push_back("PATH=" + (root / "probe-bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        return command;
    }

    /// A command in the temporary home's login shell, with the registry the
    /// install steps are given.
    sys::CapturedOutput in_login_shell(const std::string& command) {
        auto args = clean_environment();
        args.insert(args.end(), {"npm_config_registry=" + registry, login_shell.program.string(), "-lic",
                                 sys::login_shell_line(command)});
        return run(args, std::chrono::seconds(300));
    }

    /// `harbix invoke ...` in the temporary home, with no proxy and no npm
    /// settings inherited from whoever runs the tests.
    sys::CapturedOutput invoke(const std::vector<std::string>& args) {
        auto command = clean_environment();
        command.push_back(HARBIX_LOCAL_NPM_BINARY);
        command.push_back("invoke");
        command.insert(command.end(), args.begin(), args.end());
        return run(command, std::chrono::seconds(400));
    }

    /// The "install-log" payloads among the lines of standard error.
    static std::vector<Json> install_log(const std::string& err) {
        std::vector<Json> payloads;
        std::istringstream lines(err);
        for (std::string line; std::getline(lines, line);) {
            const Json event = Json::parse(line, nullptr, false);
            if (!event.is_discarded() && event.is_object() && event.value("channel", "") == "install-log") {
                payloads.push_back(event["payload"]);
            }
        }
        return payloads;
    }

    /// The events without their "log" lines, and the log lines alone.
    static std::pair<std::vector<std::string>, std::vector<std::string>> split(const std::vector<Json>& events) {
        std::vector<std::string> frame;
        std::vector<std::string> logs;
        for (const auto& event : events) {
            if (event["kind"] == "log") {
                logs.push_back(event["line"]);
            } else {
                frame.push_back(event.dump());
            }
        }
        return {frame, logs};
    }

    /// Installs Claude Code with `npm` through `harbix invoke run_install`,
    /// and detects it after.
    void install_claude_code(const Npm& npm, const Registry& registry_server) {
        fs::remove_all(prefix);
        use_npm(npm);
        const auto version = in_login_shell("npm --version");
        ASSERT_TRUE(version.out.starts_with(std::to_string(npm.major) + ".")) << version.out << version.err;

        const auto installed = invoke({"run_install", R"({"id":"claude-code"})"});
        EXPECT_EQ(installed.out, "true\n") << installed.err;

        const auto events = install_log(installed.err);
        ASSERT_FALSE(events.empty()) << installed.err;
        const auto [frame, logs] = split(events);
        EXPECT_EQ(frame, (std::vector<std::string>{R"({"kind":"step_start","index":0,"title":"安装 Claude Code"})",
                                                   R"({"kind":"step_end","index":0,"ok":true})",
                                                   R"({"kind":"done","ok":true,"cause":null})"}));
        // npm's own report of the install arrived as a log line of the step.
        const auto npm_line = std::find_if(logs.begin(), logs.end(), [](const std::string& line) {
            return line.find("added 1 package") != std::string::npos;
        });
        EXPECT_NE(npm_line, logs.end()) << installed.err;
        for (const auto& line : logs) {
            EXPECT_EQ(line.find("正在确认安装结果"), std::string::npos) << line;
        }

        // npm fetched the package from our registry, installed it inside
        // HOME and ran its script.
        const auto asked = registry_server.requests();
        EXPECT_NE(std::find(asked.begin(), asked.end(), tarball_path), asked.end());
        EXPECT_TRUE(fs::exists(prefix / "bin" / "claude"));
        EXPECT_TRUE(fs::exists(prefix / "lib" / "node_modules" / "@anthropic-ai" / "claude-code" / "placed.cjs"));

        const auto detected = invoke({"detect_all"});
        const Json statuses = Json::parse(detected.out, nullptr, false);
        ASSERT_TRUE(statuses.is_array()) << detected.out << detected.err;
        ASSERT_EQ(statuses.size(), 4u);
        EXPECT_EQ(statuses[0].dump(), R"({"id":"claude-code","installed":true,"version":"2.0.14",)"
                                      R"("update_available":false,"client_installed":false,"update_version":null})");
    }

    testsupport::TempDir root_dir{"harbix-npm-install"};
    const fs::path root = root_dir.path();
    /// The user's login shell, whose profile puts npm's folders on PATH.
    testsupport::LoginShell login_shell{.name = "bash", .program = "/bin/bash"};
    fs::path home;
    fs::path prefix;
    std::string real_node;
};

TEST_F(NpmInstall, InstallsClaudeCodeWithEachNpmAndRunsItsInstallScript) {
    Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code()}}});
    for (const auto& npm : npms()) {
        SCOPED_TRACE("npm " + std::to_string(npm.major));
        install_claude_code(npm, registry_server);
    }
}

class NpmInstallInEachLoginShell : public NpmInstall,
                                   public testing::WithParamInterface<testsupport::LoginShell> {};

TEST_P(NpmInstallInEachLoginShell, InstallsClaudeCodeWithThisMachinesNpm) {
    login_shell = GetParam();
    ASSERT_FALSE(login_shell.program.empty()) << login_shell.name << " is not installed";
    Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code()}}});
    install_claude_code(Npm{11, "", ""}, registry_server);
}

INSTANTIATE_TEST_SUITE_P(Shells, NpmInstallInEachLoginShell, testing::ValuesIn(testsupport::login_shells()),
                         testsupport::LoginShellName{});

TEST_F(NpmInstall, WithoutTheAllowanceNpm12LeavesTheCommandUnusable) {
    const auto all = npms();
    if (all.back().major != 12) {
        GTEST_SKIP() << "npm 12 comes with the real tools, which this platform does not install";
    }
    Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code()}}});
    use_npm(all.back());
    // The bare command of earlier versions: npm 12 installs the package but
    // blocks its script, so what it leaves does not run.
    const auto bare = in_login_shell("npm install -g @anthropic-ai/claude-code");
    EXPECT_TRUE(bare.status.success()) << bare.out << bare.err;
    EXPECT_TRUE(fs::exists(prefix / "bin" / "claude"));
    EXPECT_FALSE(fs::exists(prefix / "lib" / "node_modules" / "@anthropic-ai" / "claude-code" / "placed.cjs"));
    EXPECT_FALSE(in_login_shell("claude --version").status.success());
}

TEST_F(NpmInstall, AnInstallWhoseCommandDoesNotRunFailsItsStep) {
    Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code()}}});
    // npm succeeds, but nothing runs the package's script: its command is
    // there and answers no version, like a placeholder package.
    write_file(home / ".npmrc", testsupport::read_file(home / ".npmrc") + "ignore-scripts=true\n");
    const auto installed = invoke({"run_install", R"({"id":"claude-code"})"});
    EXPECT_EQ(installed.out, "false\n") << installed.err;

    const auto [frame, logs] = split(install_log(installed.err));
    EXPECT_EQ(frame, (std::vector<std::string>{R"({"kind":"step_start","index":0,"title":"安装 Claude Code"})",
                                               R"({"kind":"step_end","index":0,"ok":false})",
                                               R"({"kind":"done","ok":false,"cause":"not_found"})"}));
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), "  ✗ 装完后找不到能用的 claude 命令(没有读到它的版本号),这一步没装成功。");
    EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                           [](const std::string& line) { return line.find("added 1 package") != std::string::npos; }),
              logs.end())
        << installed.err;
    EXPECT_TRUE(fs::exists(prefix / "bin" / "claude"));
}

TEST_F(NpmInstall, APlaceholderPickedForAnOldNodeIsNoInstallation) {
    // OpenClaw's latest release asks for a newer Node.js than this machine's,
    // so npm quietly takes the newest release whose engines it meets: an
    // empty placeholder with no command at all.
    const auto machine_node = run({real_node, "--version"}).out;
    const auto version = probe::parse_semver(machine_node);
    ASSERT_TRUE(version) << machine_node;
    if (engine::node_fits(engine::Tool::openclaw, *version)) {
        GTEST_SKIP() << "this machine's Node.js " << machine_node << " runs OpenClaw: npm takes no placeholder";
    }
    const auto requirement = engine::node_requirement(engine::Tool::openclaw).value();
    Registry registry_server(
        root, {{"openclaw",
                {Release{"0.0.1", Json::object(), {}},
                 Release{std::string(requirement.package_version),
                         {{"bin", {{"openclaw", "openclaw.mjs"}}}, {"engines", {{"node", requirement.engines_node}}}},
                         {{"openclaw.mjs", "#!/usr/bin/env node\nconsole.log('OpenClaw 2026.9.6');\n"}}}}}});
    // The probe is shown a Node.js that fits, so the plan is the npm step alone.
    probe_sees("v24.22.3");
    const auto installed = invoke({"run_install", R"({"id":"openclaw"})"});
    EXPECT_EQ(installed.out, "false\n") << installed.err;

    const auto [frame, logs] = split(install_log(installed.err));
    EXPECT_EQ(frame, (std::vector<std::string>{R"({"kind":"step_start","index":0,"title":"安装 OpenClaw"})",
                                               R"({"kind":"step_end","index":0,"ok":false})",
                                               R"({"kind":"done","ok":false,"cause":"not_found"})"}));
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(logs.back(), "  ✗ 装完后找不到能用的 openclaw 命令(没有读到它的版本号),这一步没装成功。");
    const auto asked = registry_server.requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/openclaw/-/openclaw-0.0.1.tgz"), asked.end());
    EXPECT_TRUE(fs::exists(prefix / "lib" / "node_modules" / "openclaw" / "package.json"));
    EXPECT_FALSE(fs::exists(prefix / "bin" / "openclaw"));
}

TEST_F(NpmInstall, FailingStepEndsTheInstallation) {
    Registry registry_server(root, {});
    const auto installed = invoke({"run_install", R"({"id":"claude-code"})"});
    EXPECT_EQ(installed.out, "false\n") << installed.err;

    const auto [frame, logs] = split(install_log(installed.err));
    EXPECT_EQ(frame, (std::vector<std::string>{R"({"kind":"step_start","index":0,"title":"安装 Claude Code"})",
                                               R"({"kind":"step_end","index":0,"ok":false})",
                                               R"({"kind":"done","ok":false,"cause":"step_failed"})"}));
    // npm said why, and no confirmation was attempted.
    EXPECT_NE(std::find_if(logs.begin(), logs.end(),
                           [](const std::string& line) { return line.find("404") != std::string::npos; }),
              logs.end())
        << installed.err;
    for (const auto& line : logs) {
        EXPECT_EQ(line.find("正在确认安装结果"), std::string::npos) << line;
        EXPECT_EQ(line.find("✗"), std::string::npos) << line;
    }
    EXPECT_FALSE(registry_server.requests().empty());
    EXPECT_FALSE(fs::exists(prefix / "bin" / "claude"));
}

TEST_F(NpmInstall, ANewerReleaseOnTheMirrorIsOfferedAndTheUpdateInstallsIt) {
    Registry registry_server(root, {{"@openai/codex", {codex_at("0.46.0"), codex_at("0.47.0")}}});
    const auto old = in_login_shell("npm install -g @openai/codex@0.46.0");
    ASSERT_TRUE(old.status.success()) << old.out << old.err;

    const auto before = Json::parse(invoke({"detect_all"}).out, nullptr, false);
    ASSERT_TRUE(before.is_array());
    EXPECT_EQ(before[1].dump(), R"({"id":"codex","installed":true,"version":"0.46.0","update_available":true,)"
                                R"("client_installed":false,"update_version":"0.47.0"})");

    const auto updated = invoke({"run_install", R"({"id":"codex","version":"0.47.0"})"});
    EXPECT_EQ(updated.out, "true\n") << updated.err;
    const auto [frame, logs] = split(install_log(updated.err));
    EXPECT_EQ(frame, (std::vector<std::string>{R"({"kind":"step_start","index":0,"title":"安装 Codex"})",
                                               R"({"kind":"step_end","index":0,"ok":true})",
                                               R"({"kind":"done","ok":true,"cause":null})"}));
    const auto asked = registry_server.requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "/@openai/codex/-/codex-0.47.0.tgz"), asked.end());

    const auto after = Json::parse(invoke({"detect_all"}).out, nullptr, false);
    ASSERT_TRUE(after.is_array());
    EXPECT_EQ(after[1].dump(), R"({"id":"codex","installed":true,"version":"0.47.0","update_available":false,)"
                               R"("client_installed":false,"update_version":null})");

    // Only a plain release of an npm tool is asked for: nothing else reaches the step.
    for (const char* args : {R"({"id":"codex","version":"0.47.0;touch x"})", R"({"id":"codex","version":"latest"})",
                             R"({"id":"hermes","version":"1.0.0"})"}) {
        const auto refused = invoke({"run_install", args});
        EXPECT_EQ(refused.status.code, 1) << args;
        EXPECT_TRUE(refused.out.starts_with("\"无法安装这个版本:")) << refused.out;
    }
}

TEST_F(NpmInstall, ClaudeCodeIsOfferedOnlyOnceTheMirrorHasItsPlatformPackage) {
    const std::string platform = claude_platform_package();
    const Release platform_at_14{"2.0.14", Json::object(), {{"README.md", "native program"}}};
    const Release platform_at_15{"2.0.15", Json::object(), {{"README.md", "native program"}}};
    {
        Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code(), claude_code_at("2.0.15", {platform})}},
                                        {platform, {platform_at_14}}});
        const auto installed = invoke({"run_install", R"({"id":"claude-code","version":"2.0.14"})"});
        ASSERT_EQ(installed.out, "true\n") << installed.err;
        const auto detected = Json::parse(invoke({"detect_all"}).out, nullptr, false);
        ASSERT_TRUE(detected.is_array());
        EXPECT_EQ(detected[0].dump(), R"({"id":"claude-code","installed":true,"version":"2.0.14",)"
                                      R"("update_available":false,"client_installed":false,"update_version":null})");
    }
    Registry registry_server(root, {{"@anthropic-ai/claude-code", {claude_code(), claude_code_at("2.0.15", {platform})}},
                                    {platform, {platform_at_14, platform_at_15}}});
    const auto detected = Json::parse(invoke({"detect_all"}).out, nullptr, false);
    ASSERT_TRUE(detected.is_array());
    EXPECT_EQ(detected[0]["update_version"], "2.0.15") << detected.dump();
    EXPECT_EQ(detected[0]["update_available"], true);

    const auto updated = invoke({"run_install", R"({"id":"claude-code","version":"2.0.15"})"});
    EXPECT_EQ(updated.out, "true\n") << updated.err;
    EXPECT_TRUE(fs::exists(prefix / "lib" / "node_modules" / "@anthropic-ai" / "claude-code" / "node_modules" / platform /
                           "README.md"));
    EXPECT_EQ(in_login_shell("claude --version").out, "2.0.15 (Claude Code)\n");
}

#ifdef HARBIX_REAL_TOOLS_DIR
TEST(NodeRequirements, AreThoseOfThePinnedRealTools) {
    for (const auto& requirement : engine::node_requirements) {
        SCOPED_TRACE(requirement.package);
        const Json package = Json::parse(testsupport::read_file(fs::path(HARBIX_REAL_TOOLS_DIR) / "node_modules" /
                                                                std::string(requirement.package) / "package.json"),
                                         nullptr, false);
        ASSERT_TRUE(package.is_object());
        EXPECT_EQ(package.value("name", ""), requirement.package);
        EXPECT_EQ(package.value("version", ""), requirement.package_version);
        EXPECT_EQ(package["engines"].value("node", ""), requirement.engines_node);
    }
}
#endif

}  // namespace
