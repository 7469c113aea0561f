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

/// Runs the steps one after another through `run_command_streaming` within
/// `limits`, sending to `events` "step_start", the output as "log" and
/// "step_end" per step; a failed required step ends the run, and so does a
/// step ended by a limit or a stop (a log line says which, in plain words).
/// A stop asked for between steps starts no further step. A step that
/// provides the tool's command succeeds only when a look then finds that
/// command with a version (npm may install a placeholder without one on an
/// old Node.js); otherwise a log line says so. Then confirms with up to three
/// looks, `pause` apart, and sends "done" with the cause of a failure.
/// Answers the outcome (never an error).
[[nodiscard]] InstallOutcome run_install_steps(EventSink& events, const std::vector<engine::InstallStep>& steps,
                                               std::string_view resource_dir, const ToolCheck& look,
                                               const StepLimits& limits = {},
                                               std::chrono::milliseconds pause = std::chrono::milliseconds(1000));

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
