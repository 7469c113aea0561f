#include "commands/commands.hpp"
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
                return fail(engine::unknown_tool_text(id));
            }
            return Json(plan_for_this_computer(*tool, ProxyVariables::consulted, application.settings()));
        },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
