#include "app/bridge.hpp"
#include "commands/commands.hpp"

namespace app {

std::vector<Command> command_table() {
    return {
        commands::get_install_plan(),
        commands::check_network(),
        commands::diagnose_connectivity(),
        commands::fetch_models(),
        commands::apply_relay(),
        commands::scan_resources(),
        commands::fetch_notice(),
    };
}

}  // namespace app
