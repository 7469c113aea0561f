#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/dispatcher.hpp"
#include "install/install_runner.hpp"
#include "test_support.hpp"
#include "testsupport/processes.hpp"

namespace {

using namespace test_support;
using std::chrono::milliseconds;

TEST(SubstituteResourceDir, ReplacesEveryPlaceholderWithQuotesDoubled) {
    struct Case {
        std::string command;
        std::string dir;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a __RESOURCE_DIR__ b __RESOURCE_DIR__", "/res", "a /res b /res"},
        {"'__RESOURCE_DIR__\\x'+'__RESOURCE_DIR__'", "", "'\\x'+''"},
        {"& '__RESOURCE_DIR__\\s.ps1'", "C:\\it's", "& 'C:\\it''s\\s.ps1'"},
        {"no placeholder", "/res", "no placeholder"},
        {"__RESOURCE_DIR____RESOURCE_DIR__", "x", "xx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app::substitute_resource_dir(c.command, c.dir), c.expected) << c.command;
    }
}

engine::InstallStep step(std::string title, std::string command, bool optional = false) {
    return engine::InstallStep{.title = std::move(title),
                               .explain = "",
                               .command = std::move(command),
                               .env = {},
                               .optional = optional,
                               .provides_command = {}};
}

/// A step after which the tool's command must answer with its version.
engine::InstallStep providing(std::string title, std::string command, std::string tool_command) {
    auto result = step(std::move(title), std::move(command));
    result.provides_command = std::move(tool_command);
    return result;
}

app::ToolStatus seen(bool installed, std::optional<std::string> version) {
    return app::ToolStatus{.id = engine::Tool::openclaw,
                           .installed = installed,
                           .version = std::move(version),
                           .update_available = false,
                           .client_installed = false,
                           .update_version = std::nullopt};
}

bool ok_of(const app::InstallOutcome& outcome) { return outcome.ok(); }

class InstallRunner : public testing::Test {
protected:
    void SetUp() override { env.set("SHELL", install_fake_login_shell(dir.path()).string()); }

    /// The log as compact JSON texts, easy to compare whole.
    [[nodiscard]] std::vector<std::string> log() const {
        std::vector<std::string> texts;
        for (const auto& event : application.install_log()) {
            texts.push_back(event.dump());
        }
        return texts;
    }

    /// Detection that finds the tool with a version on the given look
    /// (1-based), or never.
    app::ToolCheck found_on_look(int look) {
        return [this, look] {
            const bool found = ++looks == look;
            return seen(found, found ? std::optional<std::string>("1.0.0") : std::nullopt);
        };
    }

    ScopedEnv env;
    TempDir dir;
    RecordingApplication application;
    std::atomic<int> looks = 0;
};

TEST_F(InstallRunner, AllStepsSucceedAndToolFoundOnSecondLook) {
    const bool ok = ok_of(app::run_install_steps(application, {step("一", "echo one"), step("二", "echo two >&2")}, "",
                                           found_on_look(2), {}, milliseconds(1)));
    EXPECT_TRUE(ok);
    EXPECT_EQ(looks, 2);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"one"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"log","line":"two"})",
                         R"({"kind":"step_end","index":1,"ok":true})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"done","ok":true,"cause":null})",
                     }));
}

TEST_F(InstallRunner, ToolNeverFoundAfterThreeLooks) {
    const auto started = std::chrono::steady_clock::now();
    const bool ok = ok_of(app::run_install_steps(application, {step("一", "true")}, "", found_on_look(0)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 3);
    // Two one-second waits between the three looks.
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(2000));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"log","line":"  正在确认安装结果…"})",
                         R"({"kind":"log","line":"  ✗ 装完后没能检测到这个工具,可能没装成功。"})",
                         R"({"kind":"done","ok":false,"cause":"not_found"})",
                     }));
}

TEST_F(InstallRunner, FailedRequiredStepStopsWithoutConfirmation) {
    const bool ok = ok_of(app::run_install_steps(
        application, {step("一", "echo one"), step("二", "echo broke >&2; exit 1"), step("三", "echo three")}, "",
        found_on_look(1), {}, milliseconds(1)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"one"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"log","line":"broke"})",
                         R"({"kind":"step_end","index":1,"ok":false})",
                         R"({"kind":"done","ok":false,"cause":"step_failed"})",
                     }));
}

TEST_F(InstallRunner, FailedOptionalStepDoesNotStop) {
    const bool ok = ok_of(app::run_install_steps(application, {step("一", "exit 4", true), step("二", "true")}, "",
                                           found_on_look(1), {}, milliseconds(1)));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"step_end","index":0,"ok":false})",
                         R"({"kind":"step_start","index":1,"title":"二"})",
                         R"({"kind":"step_end","index":1,"ok":true})",
                         R"({"kind":"done","ok":true,"cause":null})",
                     }));
}

TEST_F(InstallRunner, StartFailureIsLoggedAndFailsTheStep) {
    env.set("SHELL", (dir.path() / "missing-shell").string());
    const bool ok = ok_of(app::run_install_steps(application, {step("一", "true")}, "", found_on_look(1), {}, milliseconds(1)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"一"})",
                         R"({"kind":"log","line":"启动失败:No such file or directory"})",
                         R"({"kind":"step_end","index":0,"ok":false})",
                         R"({"kind":"done","ok":false,"cause":"start_failed"})",
                     }));
}

TEST_F(InstallRunner, ResourceFolderReachesTheCommand) {
    const bool ok = ok_of(app::run_install_steps(application, {step("一", "printf '%s\\n' \"__RESOURCE_DIR__/x\"")},
                                           "/opt/harbix res", found_on_look(1), {}, milliseconds(1)));
    EXPECT_TRUE(ok);
    EXPECT_EQ(log().at(1), R"({"kind":"log","line":"/opt/harbix res/x"})");
}

TEST_F(InstallRunner, AStepThatProvidesTheCommandSucceedsWhenItReportsAVersion) {
    const bool ok = ok_of(app::run_install_steps(
        application, {providing("装", "echo added 1 package", "openclaw")}, "",
        [this] {
            ++looks;
            return seen(true, "2026.9.6");
        },
        {}, milliseconds(1)));
    EXPECT_TRUE(ok);
    EXPECT_EQ(looks, 2) << "one look after the step, one to confirm";
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"装"})",
                         R"({"kind":"log","line":"added 1 package"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"done","ok":true,"cause":null})",
                     }));
}

TEST_F(InstallRunner, AStepWhoseCommandReportsNoVersionFailsWithoutConfirmation) {
    // npm on an old Node.js may pick a placeholder with no command at all, or
    // one that answers without a version; either is not an installation.
    const std::string line =
        R"({"kind":"log","line":"  ✗ 装完后找不到能用的 openclaw 命令(没有读到它的版本号),这一步没装成功。"})";
    for (const auto& found : {seen(false, std::nullopt), seen(true, std::nullopt)}) {
        SCOPED_TRACE(found.installed);
        RecordingApplication recorded;
        int calls = 0;
        const bool ok = ok_of(app::run_install_steps(
            recorded, {step("一", "true"), providing("装", "echo added 1 package", "openclaw"), step("三", "true")}, "",
            [&] {
                ++calls;
                return found;
            },
            {}, milliseconds(1)));
        EXPECT_FALSE(ok);
        EXPECT_EQ(calls, 1);
        std::vector<std::string> texts;
        for (const auto& event : recorded.install_log()) {
            texts.push_back(event.dump());
        }
        EXPECT_EQ(texts, (std::vector<std::string>{
                             R"({"kind":"step_start","index":0,"title":"一"})",
                             R"({"kind":"step_end","index":0,"ok":true})",
                             R"({"kind":"step_start","index":1,"title":"装"})",
                             R"({"kind":"log","line":"added 1 package"})",
                             line,
                             R"({"kind":"step_end","index":1,"ok":false})",
                             R"({"kind":"done","ok":false,"cause":"not_found"})",
                         }));
    }
}

TEST_F(InstallRunner, AFailedStepThatProvidesTheCommandIsNotLookedAt) {
    const bool ok = ok_of(app::run_install_steps(application, {providing("装", "exit 1", "codex")}, "", found_on_look(1),
                                           {}, milliseconds(1)));
    EXPECT_FALSE(ok);
    EXPECT_EQ(looks, 0);
    EXPECT_EQ(log().size(), 3u);
}

/// Whether a process of this id still runs (a zombie counts as gone).
bool process_alive(const fs::path& pid_file) {
    std::ifstream in(pid_file);
    long pid = 0;
    if (!(in >> pid) || pid <= 0) {
        return false;
    }
    return testsupport::process_alive(static_cast<pid_t>(pid));
}

TEST_F(InstallRunner, StepsEndedEarlySayWhyAndLeaveNoProcess) {
    struct Case {
        std::string name;
        std::string command;
        app::StepLimits limits;
        bool stop_later;
        std::string cause;
        std::string line;
    };
    std::atomic<bool> stop{false};
    const std::string pid_file = (dir.path() / "pid").string();
    // The step starts a long sleep of its own and records its id; the trap
    // shows that the step was given the chance to clean up.
    const std::string sleeper = "trap 'rm -f " + (dir.path() / "partial").string() + "' EXIT; trap 'exit 143' TERM; touch " +
                                (dir.path() / "partial").string() + "; sleep 30 & echo $! > " + pid_file + "; wait";
    const std::vector<Case> cases = {
        {"silent", sleeper, {.stall = milliseconds(1500), .total = {}, .stop = nullptr}, false, "stalled",
         "  ✗ 下载卡住了:已经 1 秒没有任何进展,这一步已停止。请先关掉 VPN / 加速器,确认网络正常后点「重试」。"},
        {"busy", "while :; do echo tick; sleep 0.2; done & echo $! > " + pid_file + "; " + sleeper,
         {.stall = milliseconds(1500), .total = milliseconds(3000), .stop = nullptr}, false, "time_limit",
         "  ✗ 这一步超过 3 秒还没做完,已停止。多半是网络太慢,请确认网络正常后点「重试」。"},
        {"stopped", sleeper, {.stall = {}, .total = {}, .stop = &stop}, true, "stopped", "  ✗ 已按你的要求停止安装。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingApplication recorded;
        stop = false;
        std::thread stopper;
        if (c.stop_later) {
            stopper = std::thread([&] {
                std::this_thread::sleep_for(milliseconds(800));
                stop = true;
            });
        }
        const auto outcome = app::run_install_steps(recorded, {step("下载", c.command), step("二", "echo never")}, "",
                                                    found_on_look(1), c.limits, milliseconds(1));
        if (stopper.joinable()) stopper.join();
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(app::cause_name(*outcome.failure), c.cause);
        const auto events = recorded.install_log();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[events.size() - 3]["line"], c.line);
        EXPECT_EQ(events[events.size() - 2].dump(), R"({"kind":"step_end","index":0,"ok":false})");
        EXPECT_EQ(events.back()["cause"], c.cause);
        EXPECT_FALSE(process_alive(pid_file)) << "the step's processes are ended with it";
        EXPECT_FALSE(fs::exists(dir.path() / "partial")) << "the step cleaned up on SIGTERM";
    }
}

TEST_F(InstallRunner, SilentStepsThatStillReceiveAreNotStalled) {
    // Nothing is printed, but bytes keep flowing between the step's processes,
    // as they do while curl downloads quietly.
    const auto outcome = app::run_install_steps(
        application,
        {step("下载", "(i=0; while [ $i -lt 12 ]; do printf x; sleep 0.3; i=$((i+1)); done) | cat >/dev/null")},
        "", found_on_look(1), {.stall = milliseconds(2000), .total = {}, .stop = nullptr}, milliseconds(1));
    EXPECT_TRUE(outcome.ok()) << app::cause_name(outcome.failure.value_or(app::FailureCause::step_failed));
}

TEST_F(InstallRunner, AStopAskedBeforeAStepStartsRunsNoStep) {
    std::atomic<bool> stop{true};
    const auto outcome = app::run_install_steps(application, {step("一", "echo one")}, "", found_on_look(1),
                                                {.stall = {}, .total = {}, .stop = &stop}, milliseconds(1));
    EXPECT_EQ(outcome.failure, app::FailureCause::stopped);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"log","line":"  ✗ 已按你的要求停止安装。"})",
                         R"({"kind":"done","ok":false,"cause":"stopped"})",
                     }));
}

/// A step fetching "/pkg" from an npm mirror that succeeds only on `works`.
struct MirrorWorld {
    std::vector<std::string> asked;
    app::MirrorSwitch mirrors;

    MirrorWorld(std::vector<std::string> list, const std::string& silent, const std::string& works) {
        mirrors.settings.npm_registry_mirror = list.front();
        mirrors.settings.fallback_mirrors.npm.assign(list.begin() + 1, list.end());
        mirrors.remake = [works](std::size_t, const engine::Settings& chosen) {
            return step("装", "echo on " + chosen.npm_registry_mirror + "; test " + chosen.npm_registry_mirror +
                                  " = " + works);
        };
        mirrors.serves = [this, silent](const std::string& url) {
            asked.push_back(url);
            return url != silent + "/pkg";
        };
    }

    [[nodiscard]] static engine::InstallStep planned() {
        auto planned = step("装", "exit 3");
        planned.mirror_files = {{engine::MirrorKind::npm, "/pkg"}};
        return planned;
    }
};

TEST_F(InstallRunner, AStepRunsOnTheFirstMirrorThatServesItsFileAndOnTheNextWhenItFails) {
    MirrorWorld world({"http://a", "http://b", "http://c", "http://d"}, "http://c", "http://d");
    const auto outcome = app::run_install_steps(application, {MirrorWorld::planned()}, "", found_on_look(1), {},
                                                milliseconds(1), &world.mirrors);
    EXPECT_TRUE(outcome.ok());
    EXPECT_EQ(world.asked, (std::vector<std::string>{"http://a/pkg", "http://b/pkg", "http://c/pkg", "http://d/pkg"}));
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"装"})",
                         R"({"kind":"log","line":"  下载源:http://a"})",
                         R"({"kind":"log","line":"on http://a"})",
                         R"({"kind":"log","line":"  ✗ 从镜像 http://a 没装成功,换下一个镜像再试:http://b"})",
                         R"({"kind":"log","line":"on http://b"})",
                         R"({"kind":"log","line":"  镜像 http://c 没有及时提供 /pkg,换下一个镜像。"})",
                         R"({"kind":"log","line":"  ✗ 从镜像 http://b 没装成功,换下一个镜像再试:http://d"})",
                         R"({"kind":"log","line":"on http://d"})",
                         R"({"kind":"step_end","index":0,"ok":true})",
                         R"({"kind":"done","ok":true,"cause":null})",
                     }));
}

TEST_F(InstallRunner, AStepFailsOnceNoFurtherMirrorServesItsFile) {
    MirrorWorld world({"http://a", "http://b"}, "http://a", "http://nowhere");
    const auto outcome = app::run_install_steps(application, {MirrorWorld::planned()}, "", found_on_look(1), {},
                                                milliseconds(1), &world.mirrors);
    EXPECT_EQ(outcome.failure, app::FailureCause::step_failed);
    EXPECT_EQ(log(), (std::vector<std::string>{
                         R"({"kind":"step_start","index":0,"title":"装"})",
                         R"({"kind":"log","line":"  镜像 http://a 没有及时提供 /pkg,换下一个镜像。"})",
                         R"({"kind":"log","line":"  下载源:http://b"})",
                         R"({"kind":"log","line":"on http://b"})",
                         R"({"kind":"step_end","index":0,"ok":false})",
                         R"({"kind":"done","ok":false,"cause":"step_failed"})",
                     }));
}

TEST_F(InstallRunner, WhenNoMirrorServesTheFileTheStepStillRunsOnceOnTheFirst) {
    MirrorWorld world({"http://a", "http://b"}, "", "http://a");
    world.mirrors.serves = [&](const std::string& url) {
        world.asked.push_back(url);
        return false;
    };
    const auto outcome = app::run_install_steps(application, {MirrorWorld::planned()}, "", found_on_look(1), {},
                                                milliseconds(1), &world.mirrors);
    EXPECT_TRUE(outcome.ok());
    const auto lines = log();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 4),
              (std::vector<std::string>{R"({"kind":"log","line":"  镜像 http://a 没有及时提供 /pkg,换下一个镜像。"})",
                                        R"({"kind":"log","line":"  镜像 http://b 没有及时提供 /pkg。"})",
                                        R"({"kind":"log","line":"  下载源:http://a"})"}));
}

TEST_F(InstallRunner, AKindWithOneMirrorIsNotChecked) {
    MirrorWorld world({"http://a"}, "http://a", "http://a");
    const auto outcome = app::run_install_steps(application, {MirrorWorld::planned()}, "", found_on_look(1), {},
                                                milliseconds(1), &world.mirrors);
    EXPECT_TRUE(outcome.ok());
    EXPECT_TRUE(world.asked.empty());
    EXPECT_EQ(log()[1], R"({"kind":"log","line":"  下载源:http://a"})");
}

TEST(InstallOutcomeText, NamesTheTool) {
    EXPECT_EQ(app::install_outcome_text(engine::Tool::openclaw, true), "OpenClaw 安装完成,可以开始用了。");
    EXPECT_EQ(app::install_outcome_text(engine::Tool::claude_code, false), "Claude Code 安装没成功,点开看看日志。");
}

}  // namespace

namespace {

TEST(RunInstallCommand, UnknownIdRunsNothing) {
    RecordingApplication application;
    app::Dispatcher dispatcher(app::command_table(), application);
    const auto answer = dispatcher.call("run_install", app::Json{{"id", "claude"}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "未知工具:claude");
    EXPECT_TRUE(application.install_log().empty());
    EXPECT_TRUE(application.notifications().empty());
}

TEST(RunInstallCommand, FailedInstallAnswersFalseAndNotifies) {
    TempDir dir;
    ScopedEnv env;
    write_script(dir.path() / "failing-shell", "#!/bin/sh\necho 'no luck' >&2\nexit 1\n");
    env.set("SHELL", (dir.path() / "failing-shell").string());
    RecordingApplication application;
    app::Dispatcher dispatcher(app::command_table(), application);
    const auto answer = dispatcher.call("run_install", app::Json{{"id", "claude-code"}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer.value(), app::Json(false));
    const auto log = application.install_log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0]["kind"], "step_start");
    // The step's one mirror is named before it runs.
    EXPECT_TRUE(log[1]["line"].get<std::string>().starts_with("  下载源:")) << log[1].dump();
    EXPECT_EQ(log[2].dump(), R"({"kind":"log","line":"no luck"})");
    EXPECT_EQ(log[3].dump(), R"({"kind":"step_end","index":0,"ok":false})");
    EXPECT_EQ(log[4].dump(), R"({"kind":"done","ok":false,"cause":"step_failed"})");
    EXPECT_EQ(application.notifications(),
              std::vector<std::string>{"Qelvo AI 工具箱|Claude Code 安装没成功,点开看看日志。"});
}

}  // namespace
