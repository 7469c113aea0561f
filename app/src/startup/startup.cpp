#include "app/startup.hpp"

#include <exception>
#include <optional>
#include <ostream>

#include "shell/embedded_files.hpp"

namespace app {

common::Expected<Configuration, std::string> build_configuration() {
    Configuration configuration{
        .settings = engine::Settings::defaults(),
        .version = engine::app_version(),
        .title = "Qelvo AI 工具箱",
        .page = "/index.html",
    };
    if (!serve_embedded(configuration.page)) {
        return common::Unexpected{std::string("the embedded interface has no ") + configuration.page};
    }
    return configuration;
}

int start_application(const std::function<common::Expected<Configuration, std::string>()>& build,
                      const std::function<int(const Configuration&)>& run, std::ostream& err) {
    std::optional<common::Expected<Configuration, std::string>> built;
    const bool started = run_on_thread("harbix-config", configuration_stack_size, [&] {
        try {
            built.emplace(build());
        } catch (const std::exception& error) {
            built.emplace(common::Unexpected{std::string(error.what())});
        }
    });
    if (!started) {
        err << "unable to create thread with 8MiB stack\n";
        return 101;
    }
    if (!built || !*built) {
        err << "harbix: the application context failed during its creation: "
            << (built ? built->error() : std::string("no result")) << '\n';
        return 101;
    }
    return run(built->value());
}

}  // namespace app
