#include "commands/commands.hpp"
#include "engine/planner.hpp"
#include "install_context.hpp"

namespace app::commands {

Command get_install_plan() {
    return Command{
        .name = "get_install_plan",
        .mode = RunMode::on_the_spot,
        .params = {{"id", ArgKind::string}},
        .run = [](const Args& args, Application& application) -> Answer {
            const std::string& id = args.string("id");
            const auto tool = engine::tool_from_id(id);
            if (!tool) {
                return fail("未知工具:" + id);
            }
            const engine::PlanContext context{
                .node_ready = node_ready(probe::Environment::detect()),
                .proxy_detected = proxy_detected(),
            };
            const auto plan =
                engine::install_plan(*tool, engine::current_platform(), context, application.settings());
            return Json(plan);
        },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
