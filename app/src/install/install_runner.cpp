#include "install/install_runner.hpp"

#include <thread>

#include "install/install_event.hpp"
#include "install/streaming_runner.hpp"

namespace app {
namespace {

constexpr std::string_view confirming_line = "  正在确认安装结果…";
constexpr std::string_view not_found_line = "  ✗ 装完后没能检测到这个工具,可能没装成功。";

void send(EventSink& events, const Json& event) { events.emit(install_log_channel, event); }

bool run_step(EventSink& events, std::size_t index, const engine::InstallStep& step, std::string_view resource_dir,
              const ToolCheck& look) {
    send(events, step_start_event(index, step.title));
    const auto result = run_command_streaming(events, substitute_resource_dir(step.command, resource_dir), step.env);
    bool ok = false;
    if (result) {
        ok = result.value();
    } else {
        send(events, log_event(result.error()));
    }
    if (ok && !step.provides_command.empty()) {
        const ToolStatus seen = look();
        if (!seen.installed || !seen.version) {
            send(events, log_event(command_missing_line(step.provides_command)));
            ok = false;
        }
    }
    send(events, step_end_event(index, ok));
    return ok;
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

std::string command_missing_line(std::string_view command) {
    return "  ✗ 装完后找不到能用的 " + std::string(command) + " 命令(没有读到它的版本号),这一步没装成功。";
}

bool run_install_steps(EventSink& events, const std::vector<engine::InstallStep>& steps,
                       std::string_view resource_dir, const ToolCheck& look, std::chrono::milliseconds pause) {
    bool ok = true;
    for (std::size_t index = 0; index < steps.size(); ++index) {
        if (!run_step(events, index, steps[index], resource_dir, look) && !steps[index].optional) {
            ok = false;
            break;
        }
    }
    if (ok) {
        ok = confirm(events, look, pause);
    }
    send(events, done_event(ok));
    return ok;
}

std::string install_outcome_text(engine::Tool tool, bool ok) {
    return std::string(engine::display_name(tool)) +
           (ok ? " 安装完成,可以开始用了。" : " 安装没成功,点开看看日志。");
}

}  // namespace app
