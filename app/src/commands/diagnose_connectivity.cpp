#include "app/connectivity.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command diagnose_connectivity() {
    return Command{
        .name = "diagnose_connectivity",
        .mode = RunMode::task,
        .params = {{"baseUrl", ArgKind::string}},
        .run = [](const Args& args, Application&) -> Answer {
            return connectivity::to_json(connectivity::diagnose(args.string("baseUrl")));
        },
        .on_abnormal_end = [](std::string_view) -> Answer {
            return connectivity::to_json(connectivity::broken_down());
        },
    };
}

}  // namespace app::commands
