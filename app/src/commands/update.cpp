#include "commands/handlers.hpp"
#include "updater/restart.hpp"
#include "updater/update_commands.hpp"

namespace app::commands {

Answer check_update(const Args&, const Context& context) {
    return updater::check_update(updater::updater_config(context.application.settings()));
}

Answer do_update(const Args&, const Context& context) {
    return updater::do_update(updater::updater_config(context.application.settings()), context.application,
                              updater::restart_into);
}

}  // namespace app::commands
