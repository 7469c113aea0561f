/*
 * Runs a single command from the command line without a window. `run_invoke` parses the arguments,
 * lets a dispatcher call the command on a `HeadlessApplication`, and writes the answer as one JSON
 * line to `out`. Events go to `err` meanwhile, which keeps `out` to the answer alone. The exit
 * code is 0 for an answer, 1 for a command's error and 2 for wrong usage.
 */
#include "shell/headless.hpp"

#include <unistd.h>

#include <ostream>
#include <system_error>

#include "app/invoke.hpp"
#include "bridge/dispatcher.hpp"
#include "updater/restart.hpp"

namespace app {

HeadlessApplication::HeadlessApplication(engine::Settings settings, std::ostream& events)
    : m_settings(std::move(settings)), m_events(events) {}

void HeadlessApplication::emit(std::string_view channel, const Json& payload) {
    const Json line{{"channel", channel}, {"payload", payload}};
    // Invalid UTF-8 is replaced rather than thrown on, and line breaks inside strings are escaped,
    // so an event stays on one line. The text is made before locking; the lock covers just the
    // write, so lines from several threads do not mix.
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::lock_guard lock(m_mutex);
    m_events << text << '\n' << std::flush;
}

void HeadlessApplication::notify(std::string_view, std::string_view) {
    // No desktop here; scripts read the answer and the events instead.
}

std::optional<std::filesystem::path> HeadlessApplication::resource_dir() const {
    return locate_resource_dir();
}

std::optional<std::filesystem::path> locate_resource_dir() {
    const auto exe = updater::running_program();
    if (exe.empty()) {
        return std::nullopt;
    }
    std::error_code error;
    const auto dir = exe.parent_path();
    // A release folder, an installed prefix, a macOS bundle (Contents/MacOS
    // beside Contents/Resources).
    for (const auto& candidate :
         {dir / "resources", dir.parent_path() / "share" / "harbix", dir.parent_path() / "Resources"}) {
        // The overload with an error code does not throw: a folder that cannot be examined counts
        // as absent and the next is tried. For /opt/harbix/bin/harbix these are
        // /opt/harbix/bin/resources, /opt/harbix/share/harbix and /opt/harbix/Resources.
        if (std::filesystem::is_directory(candidate, error)) {
            return candidate;
        }
    }
    return std::nullopt;
}

int run_invoke(int argc, char** argv, std::ostream& out, std::ostream& err) {
    if (argc < 1 || argc > 2) {
        err << "usage: harbix invoke COMMAND [JSON-ARGS]\n";
        return 2;
    }
    // `argv` starts at the command's name, past the program and "invoke"; without a second
    // argument the command gets an empty object.
    const std::string name = argv[0];
    auto args = argc == 2 ? parse_bounded(argv[1]) : Json::object();
    if (!args && args.error().kind == JsonFault::Kind::syntax) {
        err << "harbix invoke: the arguments are not JSON: " << args.error().message << '\n';
        return 2;
    }
    HeadlessApplication application(engine::Settings::defaults(), err);
    // The dispatcher refers to `application`, so it is created after it and, by the lambda's
    // scope, destroyed before the answer is written.
    Answer answer = [&] {
        Dispatcher dispatcher(command_table(), application);
        // Arguments nested too deep to read are the command's argument error.
        return args ? dispatcher.call(name, args.value()) : dispatcher.call_too_deep(name, args.error());
    }();
    if (answer) {
        out << answer.value().dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        return 0;
    }
    out << Json(answer.error()).dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
    return 1;
}

}  // namespace app
