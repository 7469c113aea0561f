#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "json.hpp"

namespace app {

/// The channel that carries installation progress.
inline constexpr std::string_view install_log_channel = "install-log";

/// Why the installation of one tool did not succeed.
enum class FailureCause {
    step_failed,   ///< a required step failed (its log says how)
    stalled,       ///< a step made no progress for the stall limit
    time_limit,    ///< a step ran past its time limit
    stopped,       ///< the user stopped the run
    not_found,     ///< the steps succeeded, the tool's command is not there
    start_failed,  ///< a step's shell could not be started or waited for
};

/// The cause's name in events and answers: "step_failed", "stalled", …
[[nodiscard]] std::string_view cause_name(FailureCause cause);
/// The cause of that name; nothing for another text.
[[nodiscard]] std::optional<FailureCause> cause_from_name(std::string_view name);

/// {"kind":"step_start","index":..,"title":..}
[[nodiscard]] Json step_start_event(std::size_t index, std::string_view title);
/// {"kind":"log","line":..}
[[nodiscard]] Json log_event(std::string_view line);
/// {"kind":"step_end","index":..,"ok":..}
[[nodiscard]] Json step_end_event(std::size_t index, bool ok);
/// {"kind":"done","ok":..,"cause":..}: ok without a failure; cause null then.
[[nodiscard]] Json done_event(std::optional<FailureCause> failure);

}  // namespace app
