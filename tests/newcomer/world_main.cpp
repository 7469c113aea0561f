// Serves the newcomer's world until standard input ends, for trying the
// newcomer build by hand:
//   build/ci/tests/newcomer/newcomer_world
//   <launcher it prints> invoke get_install_plan '{"id":"codex"}'
//   xvfb-run -a <launcher it prints>
#include <iostream>
#include <string>

#include "world.hpp"

int main() {
    newcomer::World world(newcomer::Ports{.npm = HARBIX_NEWCOMER_NPM_PORT,
                                          .node = HARBIX_NEWCOMER_NODE_PORT,
                                          .hermes = HARBIX_NEWCOMER_HERMES_PORT,
                                          .relay = HARBIX_NEWCOMER_RELAY_PORT,
                                          .manifest = HARBIX_NEWCOMER_MANIFEST_PORT,
                                          .relay_b = HARBIX_NEWCOMER_RELAY_B_PORT});
    std::cout << "home:     " << world.home().string() << '\n'
              << "launcher: " << world.launcher(HARBIX_NEWCOMER_BINARY).string() << '\n'
              << "relay:    " << world.relay_base() << "  key " << newcomer::World::relay_key << '\n'
              << "relay B:  " << world.relay_base(newcomer::Relay::b) << "  key " << newcomer::World::relay_b_key
              << '\n'
              << "Serving until standard input ends (Ctrl-D)." << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        if (line == "folders") world.add_tool_folders();
    }
    return 0;
}
