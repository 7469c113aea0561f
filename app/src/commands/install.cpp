#include <unistd.h>

#include <algorithm>

#include "commands/handlers.hpp"
#include "commands/published_mirrors.hpp"
#include "detection/detection.hpp"
#include "install/install_context.hpp"
#include "install/install_runner.hpp"
#include "install/install_session.hpp"
#include "common/utf8.hpp"
#include "engine/node_requirements.hpp"

namespace app::commands {

Answer detect_all(const Args&, const Context& context) {
    return Json(app::detect_all(context.home, detection_time_limit, context.application.settings().npm_registry_mirror));
}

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
    return Json(plan_for_this_computer(*tool, ProxyVariables::consulted,
                                       with_published_mirrors(context.application.settings(), context.home)));
}

namespace {

/// The run's tools: `queue` when given (holding `tool`, no tool twice), else the tool alone.
common::Expected<std::vector<engine::Tool>, std::string> run_queue(engine::Tool tool,
                                                                   const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return std::vector<engine::Tool>{tool};
    }
    std::vector<engine::Tool> queue;
    for (const auto& id : ids) {
        const auto queued = engine::tool_from_id(id);
        if (!queued) {
            return common::Unexpected{engine::unknown_tool_text(id)};
        }
        if (std::find(queue.begin(), queue.end(), *queued) == queue.end()) {
            queue.push_back(*queued);
        }
    }
    if (std::find(queue.begin(), queue.end(), tool) == queue.end()) {
        queue.push_back(tool);
    }
    return queue;
}

/// A release an update may ask npm for: three numbers and nothing else, so
/// the text is safe inside the step's command line.
bool plain_release(std::string_view version) {
    return !version.empty() && version.size() <= 32 &&
           version.find_first_not_of("0123456789.") == std::string_view::npos &&
           engine::release_version(version).has_value();
}

/// The plan's npm step asks for `version` of the tool.
void pin_release(std::vector<engine::InstallStep>& steps, engine::Tool tool, std::string_view version) {
    for (auto& step : steps) {
        if (step.provides_command == engine::command_name(tool)) {
            step.command = engine::npm_install_command(tool, version);
        }
    }
}

}  // namespace

Answer run_install(const Args& args, const Context& context) {
    const std::string& id = args.string("id");
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return fail(engine::unknown_tool_text(id));
    }
    const auto queue = run_queue(*tool, args.strings("queue"));
    if (!queue) {
        return fail(queue.error());
    }
    const auto& version = args.optional_string("version");
    if (version && (!engine::node_requirement(*tool) || !plain_release(*version))) {
        return fail("无法安装这个版本:" + *version);
    }
    InstallSession& session = install_session();
    std::optional<std::filesystem::path> lock_file;
    if (context.home) {
        lock_file = install_lock_path(*context.home);
    }
    if (auto claimed = session.begin(*tool, *queue, lock_file); !claimed) {
        return fail(claimed.error());
    }
    Application& application = context.application;
    RecordedEvents events(application, session);
    InstallOutcome outcome;
    try {
        // Only the steps are used, so the proxy notice does not matter here.
        const auto settings = with_published_mirrors(application.settings(), context.home);
        const auto platform = engine::current_platform();
        const auto plan_context = plan_context_for_this_computer(ProxyVariables::ignored);
        // An update asks for one release, on whichever mirror serves it.
        const auto plan_on = [&](const engine::Settings& chosen) {
            auto plan = engine::install_plan(*tool, platform, plan_context, chosen);
            if (version) {
                pin_release(plan.steps, *tool, *version);
            }
            return plan;
        };
        const auto plan = plan_on(settings);
        // Another mirror makes the same plan with other addresses: the same
        // computer, never probed again (an earlier step changes what it finds).
        const MirrorSwitch mirrors{
            .settings = settings,
            .remake = [&](std::size_t index, const engine::Settings& chosen) { return plan_on(chosen).steps.at(index); },
            .serves = [limit = settings.mirror_check_limit](const std::string& url) { return mirror_serves(url, limit); },
        };
        const auto resource_dir = application.resource_dir();
        const std::string resource_text = resource_dir ? common::utf8::decode_lossy(resource_dir->string()) : "";
        const StepLimits limits{
            .stall = application.settings().install_stall_limit,
            .total = application.settings().install_step_limit,
            .stop = &session.stop_flag(),
            .held_fd = session.lock_fd(),
        };
        outcome = run_install_steps(events, plan.steps, resource_text,
                                    [&] { return detect_tool(*tool, context.home); }, limits,
                                    std::chrono::milliseconds(1000), &mirrors);
    } catch (...) {
        session.finish(*tool, InstallOutcome{FailureCause::start_failed});
        throw;
    }
    session.finish(*tool, outcome);
    application.notify(notification_title, install_outcome_text(*tool, outcome.ok()));
    return Json(outcome.ok());
}

namespace {

/// The record of a run that another process has under way in this home.
std::optional<Json> run_elsewhere(const InstallSession& session, const Context& context) {
    if (session.active() || !context.home) {
        return std::nullopt;
    }
    auto record = read_install_record(install_lock_path(*context.home));
    if (record && (*record)["pid"].get<long>() == static_cast<long>(::getpid())) {
        return std::nullopt;
    }
    return record;
}

}  // namespace

Answer cancel_install(const Args&, const Context& context) {
    InstallSession& session = install_session();
    if (const auto record = run_elsewhere(session, context)) {
        if (!request_install_stop(install_lock_path(*context.home), (*record)["run"].get<std::string>())) {
            return fail("没能让另一个窗口停止安装,请到那个窗口点「停止安装」。");
        }
        return Json(nullptr);
    }
    session.request_stop();
    return Json(nullptr);
}

Answer install_status(const Args&, const Context& context) {
    InstallSession& session = install_session();
    if (const auto record = run_elsewhere(session, context)) {
        return elsewhere_status(*record);
    }
    return session.status();
}

}  // namespace app::commands
