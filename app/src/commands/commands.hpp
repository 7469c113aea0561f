#pragma once

// One factory per command; command_table.cpp lists them in table order.

#include "app/bridge.hpp"

namespace app::commands {

Command get_install_plan();
Command apply_relay();
Command scan_resources();

}  // namespace app::commands
