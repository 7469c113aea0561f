#include "app/bridge.hpp"
#include "commands/commands.hpp"

namespace app {

std::vector<Command> command_table() {
    return {
        commands::get_install_plan(),
        commands::apply_relay(),
        commands::scan_resources(),
    };
}

}  // namespace app
