#include "commands/commands.hpp"

namespace app::commands {

Command get_install_plan() {
    return Command{
        .name = "get_install_plan",
        .mode = RunMode::on_the_spot,
        .params = {{"id", ArgKind::string}},
        .run = [](const Args& args, Application&) -> Answer { return fail("未知工具:" + args.string("id")); },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
