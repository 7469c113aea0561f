#include "shell/shell_files.hpp"

#include "shell/embedded_files.hpp"

namespace app {

common::Expected<ShellFiles, std::string> shell_files() {
    auto script = serve_embedded(bridge_script_path);
    if (!script) {
        return common::Unexpected{"the embedded interface has no " + std::string(bridge_script_path)};
    }
    const auto list = serve_embedded(startup_calls_path);
    return ShellFiles{
        .bridge_script = std::move(script->content),
        .startup_calls = list ? startup_calls_from_json(list->content) : std::vector<EarlyCalls::Call>{},
    };
}

}  // namespace app
