#include "capabilities/capability_scan.hpp"
#include "commands/handlers.hpp"

namespace app::commands {

Answer scan_resources(const Args&, const Context& context) {
    Json list = Json::array();
    if (context.home) {
        for (const auto& capability : capabilities::scan_all(*context.home)) {
            list.push_back(capabilities::to_json(capability));
        }
    }
    return list;
}

}  // namespace app::commands
