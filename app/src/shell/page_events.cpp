#include "shell/page_events.hpp"

namespace app {
namespace {

/// `text` as a JSON string literal in ASCII: every other character escaped,
/// U+2028 and U+2029 among them, which older JavaScript does not take raw.
std::string ascii_literal(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string events_script(std::string_view batch) {
    return "if (window.__harbix) for (const [channel, payload] of JSON.parse(" + ascii_literal(batch) +
           ")) window.__harbix.emit(channel, payload);";
}

}  // namespace app
