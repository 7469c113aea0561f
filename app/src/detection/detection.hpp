#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tool.hpp"
#include "json.hpp"

namespace app {

/// The detected state of one tool.
struct ToolStatus {
    engine::Tool id;
    /// The version command exited 0 and printed more than white space.
    bool installed = false;
    /// The first digit-and-dot run of the first output line.
    std::optional<std::string> version;
    /// The output announces an update ("update available", "commits behind").
    bool update_available = false;
    /// The desktop client's bundle is in /Applications or ~/Applications.
    bool client_installed = false;
    /// The release an update installs from the npm mirror, when one is offered.
    std::optional<std::string> update_version;
};

/// {"id","installed","version","update_available","client_installed","update_version"}.
void to_json(Json& j, const ToolStatus& status);

/// How long one login shell may take before its whole group is ended: a
/// start-up file that hangs must not hold detection forever.
inline constexpr std::chrono::milliseconds detection_time_limit{15000};

/// The version number in a version command's output: the first run of
/// digits and full stops on the first line that holds a full stop, trailing
/// full stops removed; nothing when no run qualifies.
[[nodiscard]] std::optional<std::string> version_from_output(std::string_view output);

/// The output announces a pending update (any letter case).
[[nodiscard]] bool update_announced(std::string_view output);

/// The tool's client bundle exists ("/Applications/<app>.app", else the same
/// inside `home`); always false for tools without a client.
[[nodiscard]] bool client_present(engine::Tool tool, const std::optional<std::filesystem::path>& home);

/// Runs "<command> --version" in the user's login shell and reads the answer.
/// Never fails: anything that cannot be started, run or read, and a shell
/// that outlives `limit`, shows as not installed. The client is looked for
/// under `home`.
[[nodiscard]] ToolStatus detect_tool(engine::Tool tool, const std::optional<std::filesystem::path>& home,
                                     std::chrono::milliseconds limit = detection_time_limit);

/// The four tools, detected concurrently, in catalogue order. With
/// `npm_registry`, each installed npm tool is also checked against that
/// mirror's newest release (`mirror_update`), alongside the other detections.
[[nodiscard]] std::vector<ToolStatus> detect_all(const std::optional<std::filesystem::path>& home,
                                                 std::chrono::milliseconds limit = detection_time_limit,
                                                 const std::optional<std::string>& npm_registry = std::nullopt);

}  // namespace app
