#include "shell/page_events.hpp"

namespace app {
namespace {

/// `text` as a JSON string literal in ASCII: every other character escaped,
/// U+2028 and U+2029 among them, which older JavaScript does not take raw.
std::string ascii_literal(std::string_view text) {
    return Json(std::string(text)).dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string event_script(std::string_view channel, const Json& payload) {
    const std::string payload_text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    return "if (window.__harbix) window.__harbix.emit(" + ascii_literal(channel) + ", JSON.parse(" +
           ascii_literal(payload_text) + "));";
}

}  // namespace app
