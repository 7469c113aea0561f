#pragma once

// One factory per command; command_table.cpp lists them in table order.

#include "app/bridge.hpp"

namespace app::commands {

Command get_install_plan();
Command check_network();
Command diagnose_connectivity();
Command fetch_models();
Command apply_relay();
Command scan_resources();
Command fetch_notice();

}  // namespace app::commands
