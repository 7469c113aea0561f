/*
 * Finds out which tools are installed by running each one's version command in a login shell and
 * reading the text it prints. A tool's status starts as not installed and is filled in after the
 * command has succeeded with some output; its desktop client is looked for separately on disk.
 * Detecting all tools runs these checks on parallel threads, where a configured npm mirror may add
 * a newer version to the result. The status is then written out as JSON.
 */
#include "detection/detection.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <future>
#include <system_error>

#include "detection/mirror_updates.hpp"
#include "sys/login_shell.hpp"
#include "common/utf8.hpp"

namespace app {
namespace {

// Compares plain characters, so the locale plays no part and a negative char, as in UTF-8 text, is
// simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool entry_exists(const std::filesystem::path& path) {
    // The error-code form does not throw. A path that cannot be inspected counts as absent, and
    // the status call stands left of && so that `error` is set before it is tested.
    std::error_code error;
    // Any kind of entry counts, a dangling link included.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
           !error;
}

}  // namespace

void to_json(Json& j, const ToolStatus& status) {
    j = Json::object();
    j["id"] = engine::tool_id(status.id);
    j["installed"] = status.installed;
    // A missing version is written as null, so the key is present either way.
    j["version"] = status.version ? Json(*status.version) : Json(nullptr);
    j["update_available"] = status.update_available;
    j["client_installed"] = status.client_installed;
    j["update_version"] = status.update_version ? Json(*status.update_version) : Json(nullptr);
}

// For "tool 2 v1.4.2." the run "2" is passed over because it has no full stop, and "1.4.2." is
// returned as "1.4.2". A run starts with a digit, so trimming never empties it.
std::optional<std::string> version_from_output(std::string_view output) {
    const std::string_view line = common::utf8::trim(common::utf8::first_line(output));
    std::size_t i = 0;
    while (i < line.size()) {
        if (!is_digit(line[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && (is_digit(line[end]) || line[end] == '.')) {
            ++end;
        }
        std::string_view run = line.substr(i, end - i);
        if (run.find('.') != std::string_view::npos) {
            while (!run.empty() && run.back() == '.') {
                run.remove_suffix(1);
            }
            return std::string(run);
        }
        // Continues after the whole run; `end` is past `i` here, so the loop moves forward.
        i = end;
    }
    return std::nullopt;
}

bool update_announced(std::string_view output) {
    std::string lower(output);
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("update available") != std::string::npos ||
           lower.find("commits behind") != std::string::npos;
}

bool client_present(engine::Tool tool, const std::optional<std::filesystem::path>& home) {
    const auto app_name = engine::client_app(tool);
    if (!app_name) {
        return false;
    }
    const std::string bundle = std::string(*app_name) + ".app";
    return entry_exists(std::filesystem::path("/Applications") / bundle) ||
           (home && entry_exists(*home / "Applications" / bundle));
}

ToolStatus detect_tool(engine::Tool tool, const std::optional<std::filesystem::path>& home,
                       std::chrono::milliseconds limit) {
    // The client is looked up at once, so the early returns below still report it for a tool whose
    // command is missing or fails.
    ToolStatus status{.id = tool,
                      .installed = false,
                      .version = std::nullopt,
                      .update_available = false,
                      .client_installed = client_present(tool, home),
                      .update_version = std::nullopt};
    // A login shell reads the user's start-up files, so a PATH set there applies to the command.
    auto command = sys::login_shell_command(std::string(engine::command_name(tool)) + " --version");
    command.time_limit = limit;
    const auto ran = sys::run_captured(command);
    if (!ran || !ran->status.success()) {
        return status;
    }
    const std::string output = common::utf8::decode_lossy(ran->out);
    if (common::utf8::trim(output).empty()) {
        return status;
    }
    status.installed = true;
    status.version = version_from_output(output);
    status.update_available = update_announced(output);
    return status;
}

std::vector<ToolStatus> detect_all(const std::optional<std::filesystem::path>& home,
                                   std::chrono::milliseconds limit, const std::optional<std::string>& npm_registry) {
    // `home` and `npm_registry` are captured by reference, so no task may outlive this call; the
    // futures are all collected before it returns.
    const auto detect = [&home, limit, &npm_registry](engine::Tool tool) {
        ToolStatus status = detect_tool(tool, home, limit);
        if (npm_registry && status.installed && status.version) {
            status.update_version = mirror_update(*npm_registry, tool, *status.version);
            // Either source is enough: a mirror with nothing newer does not clear an update the
            // tool itself announced, which then has no update_version.
            status.update_available = status.update_available || status.update_version.has_value();
        }
        return status;
    };
    std::vector<std::future<ToolStatus>> pending;
    for (const auto tool : engine::all_tools) {
        try {
            pending.push_back(std::async(std::launch::async, detect, tool));
        } catch (const std::system_error&) {
            // No thread to spare: detect this one here and now.
            std::promise<ToolStatus> inline_result;
            // The future keeps the result after the promise is gone, and joining the same list
            // keeps this tool in its place.
            inline_result.set_value(detect(tool));
            pending.push_back(inline_result.get_future());
        }
    }
    std::vector<ToolStatus> statuses;
    // Results are taken in the order the tasks were started, whichever finishes first.
    for (auto& result : pending) {
        statuses.push_back(result.get());
    }
    return statuses;
}

}  // namespace app
