#include "install/install_runner.hpp"

#include <thread>

#include "install/install_event.hpp"
#include "install/streaming_runner.hpp"

namespace app {
namespace {

constexpr std::string_view confirming_line = "  正在确认安装结果…";
constexpr std::string_view not_found_line = "  ✗ 装完后没能检测到这个工具,可能没装成功。";

void send(EventSink& events, const Json& event) { events.emit(install_log_channel, event); }

/// How one run of a step's command ended: its failure, if it failed.
std::optional<FailureCause> run_command(EventSink& events, const engine::InstallStep& step,
                                        std::string_view resource_dir, const StepLimits& limits) {
    const auto result =
        run_command_streaming(events, substitute_resource_dir(step.command, resource_dir), step.env, limits);
    if (!result) {
        send(events, log_event(result.error()));
        return FailureCause::start_failed;
    }
    if (result->end != StepEnd::exited) {
        send(events, log_event(early_end_line(result->end, limits)));
        return result->end == StepEnd::stalled     ? FailureCause::stalled
               : result->end == StepEnd::timed_out ? FailureCause::time_limit
                                                   : FailureCause::stopped;
    }
    if (!result->succeeded) {
        return FailureCause::step_failed;
    }
    return std::nullopt;
}

/// The first mirror of `list` from `from` on that serves `path`, saying in
/// the log which ones did not.
std::optional<std::size_t> next_serving(EventSink& events, const std::vector<std::string>& list, std::size_t from,
                                        const std::string& path, const MirrorCheck& serves) {
    for (std::size_t at = from; at < list.size(); ++at) {
        // With nothing to choose from, the step's own download says what is wrong.
        if (list.size() == 1 || serves(list[at] + path)) {
            return at;
        }
        send(events, log_event(mirror_passed_over_line(list[at], path, at + 1 < list.size())));
    }
    return std::nullopt;
}

/// Runs the step on the first mirrors that serve its files; when it fails on
/// the mirror of its only kind, on the next one that serves the file.
std::optional<FailureCause> run_on_mirrors(EventSink& events, std::size_t index, const engine::InstallStep& step,
                                           std::string_view resource_dir, const StepLimits& limits,
                                           const MirrorSwitch& mirrors) {
    engine::Settings chosen = mirrors.settings;
    std::vector<std::string> list;
    std::optional<std::size_t> at;
    for (const auto& file : step.mirror_files) {
        list = engine::mirror_list(mirrors.settings, file.kind);
        at = next_serving(events, list, 0, file.path, mirrors.serves);
        // None answers: the step still tries the first, and its own download says what went wrong.
        const auto& mirror = list[at.value_or(0)];
        chosen = engine::with_mirror(std::move(chosen), file.kind, mirror);
        send(events, log_event(mirror_used_line(mirror)));
    }
    const bool can_move_on = step.mirror_files.size() == 1 && at;
    for (;;) {
        const auto failure = run_command(events, mirrors.remake(index, chosen), resource_dir, limits);
        if (failure != FailureCause::step_failed || !can_move_on || (limits.stop != nullptr && limits.stop->load())) {
            return failure;
        }
        const auto& file = step.mirror_files.front();
        const auto next = next_serving(events, list, *at + 1, file.path, mirrors.serves);
        if (!next) {
            return failure;
        }
        send(events, log_event(mirror_retry_line(list[*at], list[*next])));
        at = next;
        chosen = engine::with_mirror(std::move(chosen), file.kind, list[*at]);
    }
}

/// The failure of one step, if it failed.
std::optional<FailureCause> run_step(EventSink& events, std::size_t index, const engine::InstallStep& step,
                                     std::string_view resource_dir, const ToolCheck& look,
                                     const StepLimits& limits, const MirrorSwitch* mirrors) {
    send(events, step_start_event(index, step.title));
    std::optional<FailureCause> failure =
        mirrors != nullptr && !step.mirror_files.empty()
            ? run_on_mirrors(events, index, step, resource_dir, limits, *mirrors)
            : run_command(events, step, resource_dir, limits);
    if (!failure && !step.provides_command.empty()) {
        const ToolStatus seen = look();
        if (!seen.installed || !seen.version) {
            send(events, log_event(command_missing_line(step.provides_command)));
            failure = FailureCause::not_found;
        }
    }
    send(events, step_end_event(index, !failure));
    return failure;
}

/// Seconds as the user reads them: whole minutes from two minutes on.
std::string duration_text(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    if (seconds >= 120) {
        return std::to_string(seconds / 60) + " 分钟";
    }
    return std::to_string(seconds) + " 秒";
}

bool confirm(EventSink& events, const ToolCheck& look, std::chrono::milliseconds pause) {
    if (look().installed) {
        return true;
    }
    for (int again = 0; again < 2; ++again) {
        send(events, log_event(confirming_line));
        std::this_thread::sleep_for(pause);
        if (look().installed) {
            return true;
        }
    }
    send(events, log_event(not_found_line));
    return false;
}

}  // namespace

std::string substitute_resource_dir(std::string_view command, std::string_view resource_dir) {
    std::string quoted;
    for (const char c : resource_dir) {
        quoted += c;
        if (c == '\'') {
            quoted += '\'';
        }
    }
    std::string result;
    for (auto at = command.find(resource_dir_placeholder); at != std::string_view::npos;
         at = command.find(resource_dir_placeholder)) {
        result.append(command.substr(0, at)).append(quoted);
        command.remove_prefix(at + resource_dir_placeholder.size());
    }
    result.append(command);
    return result;
}

std::string mirror_used_line(const std::string& mirror) { return "  下载源:" + mirror; }

std::string mirror_passed_over_line(const std::string& mirror, const std::string& path, bool more) {
    return "  镜像 " + mirror + " 没有及时提供 " + path + (more ? ",换下一个镜像。" : "。");
}

std::string mirror_retry_line(const std::string& failed, const std::string& next) {
    return "  ✗ 从镜像 " + failed + " 没装成功,换下一个镜像再试:" + next;
}

std::string command_missing_line(std::string_view command) {
    return "  ✗ 装完后找不到能用的 " + std::string(command) + " 命令(没有读到它的版本号),这一步没装成功。";
}

std::string early_end_line(StepEnd end, const StepLimits& limits) {
    switch (end) {
        case StepEnd::stalled:
            return "  ✗ 下载卡住了:已经 " + duration_text(limits.stall.value_or(std::chrono::milliseconds{0})) +
                   "没有任何进展,这一步已停止。请先关掉 VPN / 加速器,确认网络正常后点「重试」。";
        case StepEnd::timed_out:
            return "  ✗ 这一步超过 " + duration_text(limits.total.value_or(std::chrono::milliseconds{0})) +
                   "还没做完,已停止。多半是网络太慢,请确认网络正常后点「重试」。";
        case StepEnd::stopped:
        case StepEnd::exited:
            break;
    }
    return "  ✗ 已按你的要求停止安装。";
}

InstallOutcome run_install_steps(EventSink& events, const std::vector<engine::InstallStep>& steps,
                                 std::string_view resource_dir, const ToolCheck& look, const StepLimits& limits,
                                 std::chrono::milliseconds pause, const MirrorSwitch* mirrors) {
    std::optional<FailureCause> failure;
    for (std::size_t index = 0; index < steps.size() && !failure; ++index) {
        if (limits.stop != nullptr && limits.stop->load()) {
            send(events, log_event(early_end_line(StepEnd::stopped, limits)));
            failure = FailureCause::stopped;
            break;
        }
        const auto step_failure = run_step(events, index, steps[index], resource_dir, look, limits, mirrors);
        // An optional step may fail, but not outlive a limit or a stop.
        if (step_failure && (!steps[index].optional || *step_failure != FailureCause::step_failed)) {
            failure = step_failure;
        }
    }
    if (!failure && !confirm(events, look, pause)) {
        failure = FailureCause::not_found;
    }
    send(events, done_event(failure));
    return InstallOutcome{failure};
}

std::string install_outcome_text(engine::Tool tool, bool ok) {
    return std::string(engine::display_name(tool)) +
           (ok ? " 安装完成,可以开始用了。" : " 安装没成功,点开看看日志。");
}

}  // namespace app
