/*
 * Opens a client, a command-line tool or a URL for the caller, each handler passing its arguments
 * to the launcher and turning the result into null on success or the launcher's error on failure.
 */
#include "commands/handlers.hpp"
#include "launch/launch.hpp"

namespace app::commands {
namespace {

Answer answer(Launched launched) {
    if (!launched) {
        return fail(std::move(launched).error());
    }
    return Json(nullptr);
}

}  // namespace

Answer open_client(const Args& args, const Context&) { return answer(app::open_client(args.string("id"))); }

Answer open_cli(const Args& args, const Context&) {
    return answer(app::open_cli(args.string("id"), args.optional_string("proxy")));
}

Answer open_url(const Args& args, const Context& context) {
    return answer(app::open_url(args.string("url"), context.application.settings().chat_app_schemes));
}

}  // namespace app::commands
