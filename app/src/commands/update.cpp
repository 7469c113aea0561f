/*
 * Connects the two update commands to the updater, giving it a configuration built from the
 * application's current settings.
 */
#include "commands/handlers.hpp"
#include "commands/published_mirrors.hpp"
#include "updater/restart.hpp"
#include "updater/update_commands.hpp"

namespace app::commands {

Answer check_update(const Args&, const Context& context) {
    const auto& settings = context.application.settings();
    // The manifest's mirror lists count whether or not a release is newer.
    return updater::check_update(updater::updater_config(settings), [&](std::string_view manifest) {
        // Without a home folder there is nowhere to keep the lists, so they are passed over and
        // the check still gives its answer.
        if (context.home) {
            keep_published_mirrors(*context.home, manifest, settings);
        }
    });
}

Answer do_update(const Args&, const Context& context) {
    return updater::do_update(updater::updater_config(context.application.settings()), context.application,
                              updater::restart_into);
}

}  // namespace app::commands
