#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "detection/detection.hpp"
#include "engine/planner.hpp"
#include "event_sink.hpp"
#include "install/install_event.hpp"
#include "install/mirror_check.hpp"
#include "install/streaming_runner.hpp"

namespace app {

/// The placeholder for the resource folder in step commands.
inline constexpr std::string_view resource_dir_placeholder = "__RESOURCE_DIR__";

/// Replaces every placeholder with the resource folder, each single quote of
/// it doubled: the placeholder stands inside a single-quoted PowerShell text.
[[nodiscard]] std::string substitute_resource_dir(std::string_view command, std::string_view resource_dir);

/// How the runner sees the tool: one look, as detection answers it.
using ToolCheck = std::function<ToolStatus()>;

/// How installing one tool ended.
struct InstallOutcome {
    std::optional<FailureCause> failure;

    [[nodiscard]] bool ok() const { return !failure; }
};

/// How the runner puts a step on other mirrors: the settings whose mirror
/// lists are tried, how step `index` of the plan is made again for the
/// settings with the chosen mirrors (`engine::with_mirror`), and how a
/// mirror is checked for a file.
struct MirrorSwitch {
    engine::Settings settings;
    std::function<engine::InstallStep(std::size_t index, const engine::Settings& chosen)> remake;
    MirrorCheck serves;
};

/// Runs the steps one after another through `run_command_streaming` within
/// `limits`, sending to `events` "step_start", the output as "log" and
/// "step_end" per step; a failed required step ends the run, and so does a
/// step ended by a limit or a stop (a log line says which, in plain words).
/// A stop asked for between steps starts no further step. A step that
/// provides the tool's command succeeds only when a look then finds that
/// command with a version (npm may install a placeholder without one on an
/// old Node.js); otherwise a log line says so. Then confirms with up to three
/// looks, `pause` apart, and sends "done" with the cause of a failure.
/// With `mirrors`, a step that downloads from mirrors (`mirror_files`) runs
/// on the first mirror of each kind that serves its file, and one that fails
/// on its only kind runs again on the next mirror that serves it; the log
/// names each mirror passed over and the one used. A kind with one mirror
/// is not checked: there is nothing to choose.
/// Answers the outcome (never an error).
[[nodiscard]] InstallOutcome run_install_steps(EventSink& events, const std::vector<engine::InstallStep>& steps,
                                               std::string_view resource_dir, const ToolCheck& look,
                                               const StepLimits& limits = {},
                                               std::chrono::milliseconds pause = std::chrono::milliseconds(1000),
                                               const MirrorSwitch* mirrors = nullptr);

/// The log lines of the mirror choice.
[[nodiscard]] std::string mirror_used_line(const std::string& mirror);
/// `more`: another mirror is tried after this one.
[[nodiscard]] std::string mirror_passed_over_line(const std::string& mirror, const std::string& path, bool more);
[[nodiscard]] std::string mirror_retry_line(const std::string& failed, const std::string& next);

/// The log line of a step that `end` ended early, with the limit it reached.
[[nodiscard]] std::string early_end_line(StepEnd end, const StepLimits& limits);

/// The log line of a step after which the tool's `command` answered with no
/// version, or not at all.
[[nodiscard]] std::string command_missing_line(std::string_view command);

/// The desktop notification's body for the outcome of installing the tool.
[[nodiscard]] std::string install_outcome_text(engine::Tool tool, bool ok);

/// The notification title: the window's title.
inline constexpr std::string_view notification_title = "Qelvo AI 工具箱";

}  // namespace app
