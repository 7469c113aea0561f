/*
 * Describes the `open_client` command, whose handler launches the client named by the required
 * `id` and answers null once that succeeds, or the launcher's error.
 */
#include "app/launch.hpp"
#include "commands/commands.hpp"

namespace app::commands {

Command open_client() {
    return Command{
        .name = "open_client",
        .mode = RunMode::on_the_spot,
        .params = {{"id", ArgKind::string}},
        .run = [](const Args& args, Application&) -> Answer {
            auto launched = app::open_client(args.string("id"));
            if (!launched) {
                return fail(std::move(launched).error());
            }
            return Json(nullptr);
        },
        .on_abnormal_end = {},
    };
}

}  // namespace app::commands
