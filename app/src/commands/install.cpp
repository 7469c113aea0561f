#include "commands/handlers.hpp"
#include "detection/detection.hpp"
#include "install/install_context.hpp"
#include "install/install_runner.hpp"
#include "common/utf8.hpp"

namespace app::commands {

Answer detect_all(const Args&, const Context& context) { return Json(app::detect_all(context.home)); }

Answer nothing_detected(std::string_view) {
    std::vector<ToolStatus> statuses;
    for (const auto tool : engine::all_tools) {
        ToolStatus status;
        status.id = tool;
        statuses.push_back(status);
    }
    return Json(statuses);
}

Answer get_install_plan(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return fail(engine::unknown_tool_text(id));
    }
    return Json(plan_for_this_computer(*tool, ProxyVariables::consulted, context.application.settings()));
}

Answer run_install(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return fail(engine::unknown_tool_text(id));
    }
    Application& application = context.application;
    // Only the steps are used, so the proxy notice does not matter here.
    const auto plan = plan_for_this_computer(*tool, ProxyVariables::ignored, application.settings());
    const auto resource_dir = application.resource_dir();
    const std::string resource_text = resource_dir ? common::utf8::decode_lossy(resource_dir->string()) : "";
    const bool ok = run_install_steps(application, plan.steps, resource_text,
                                      [&] { return detect_tool(*tool, context.home); });
    application.notify(notification_title, install_outcome_text(*tool, ok));
    return Json(ok);
}

}  // namespace app::commands
