#include "app/detection.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command detect_all() {
    return Command{
        .name = "detect_all",
        .mode = RunMode::on_the_spot,
        .params = {},
        .run = [](const Args&, Application&) -> Answer { return Json(app::detect_all()); },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
