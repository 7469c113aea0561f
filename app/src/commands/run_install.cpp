/*
 * Describes the `run_install` command, which plans the install steps for one tool, runs them,
 * notifies the user and answers whether the install succeeded. An unknown tool id is refused
 * before anything is planned. A failed install is still a normal answer, `false`; an error answer
 * is left for an unknown id or a task that ended abnormally.
 */
#include "app/detection.hpp"
#include "app/install_runner.hpp"
#include "commands/commands.hpp"
#include "install_context.hpp"
#include "sys/text.hpp"

namespace app::commands {

Command run_install() {
    return Command{
        .name = "run_install",
        .mode = RunMode::task,
        .params = {{"id", ArgKind::string}},
        .run = [](const Args& args, Application& application) -> Answer {
            const std::string& id = args.string("id");
            const auto tool = engine::tool_from_id(id);
            if (!tool) {
                return fail(engine::unknown_tool_text(id));
            }
            // Only the steps are used, so the proxy notice does not matter here.
            const auto plan = plan_for_this_computer(*tool, ProxyVariables::ignored, application.settings());
            const auto resource_dir = application.resource_dir();
            const std::string resource_text = resource_dir ? sys::decode_lossy(resource_dir->string()) : "";
            // The callback detects the tool afresh at each call, and it borrows `tool` from this
            // frame, so it must not be kept beyond the handler.
            const bool ok = run_install_steps(application, plan.steps, resource_text,
                                              [&] { return detect_tool(*tool).installed; });
            application.notify(notification_title, install_outcome_text(*tool, ok));
            return Json(ok);
        },
        .on_abnormal_end = [](std::string_view description) -> Answer {
            return fail("安装任务异常:" + std::string(description));
        },
    };
}

}  // namespace app::commands
