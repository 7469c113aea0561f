#include "install/install_event.hpp"

namespace app {

Json step_start_event(std::size_t index, std::string_view title) {
    return Json{{"kind", "step_start"}, {"index", index}, {"title", title}};
}

Json log_event(std::string_view line) { return Json{{"kind", "log"}, {"line", line}}; }

Json step_end_event(std::size_t index, bool ok) {
    return Json{{"kind", "step_end"}, {"index", index}, {"ok", ok}};
}

Json done_event(bool ok) { return Json{{"kind", "done"}, {"ok", ok}}; }

}  // namespace app
