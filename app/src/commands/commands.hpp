#pragma once

// One factory per command; command_table.cpp lists them in table order.

#include "app/bridge.hpp"

namespace app::commands {

Command detect_all();
Command get_install_plan();
Command run_install();
Command check_network();
Command diagnose_connectivity();
Command fetch_models();
Command apply_relay();
Command scan_resources();
Command open_client();
Command open_cli();
Command open_url();
Command fetch_notice();

}  // namespace app::commands
