#include "install/install_event.hpp"

namespace app {

std::string_view cause_name(FailureCause cause) {
    switch (cause) {
        case FailureCause::step_failed: return "step_failed";
        case FailureCause::stalled: return "stalled";
        case FailureCause::time_limit: return "time_limit";
        case FailureCause::stopped: return "stopped";
        case FailureCause::not_found: return "not_found";
        case FailureCause::start_failed: return "start_failed";
    }
    return "step_failed";
}

std::optional<FailureCause> cause_from_name(std::string_view name) {
    for (const auto cause : {FailureCause::step_failed, FailureCause::stalled, FailureCause::time_limit,
                             FailureCause::stopped, FailureCause::not_found, FailureCause::start_failed}) {
        if (cause_name(cause) == name) {
            return cause;
        }
    }
    return std::nullopt;
}

Json step_start_event(std::size_t index, std::string_view title) {
    return Json{{"kind", "step_start"}, {"index", index}, {"title", title}};
}

Json log_event(std::string_view line) { return Json{{"kind", "log"}, {"line", line}}; }

Json step_end_event(std::size_t index, bool ok) {
    return Json{{"kind", "step_end"}, {"index", index}, {"ok", ok}};
}

Json done_event(std::optional<FailureCause> failure) {
    Json event{{"kind", "done"}, {"ok", !failure}, {"cause", nullptr}};
    if (failure) {
        event["cause"] = cause_name(*failure);
    }
    return event;
}

}  // namespace app
