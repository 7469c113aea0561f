#include "app/bridge.hpp"
#include "commands/commands.hpp"

namespace app {

std::vector<Command> command_table() {
    return {
        commands::detect_all(),
        commands::get_install_plan(),
        commands::run_install(),
        commands::check_network(),
        commands::diagnose_connectivity(),
        commands::fetch_models(),
        commands::apply_relay(),
        commands::scan_resources(),
        commands::open_client(),
        commands::open_cli(),
        commands::open_url(),
        commands::fetch_notice(),
    };
}

}  // namespace app
