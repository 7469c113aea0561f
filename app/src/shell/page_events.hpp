#pragma once

#include <string>
#include <string_view>

#include "json.hpp"

namespace app {

/// The script that hands a batch of the core's events to the page (the JSON
/// array of [channel, payload] pairs that `EventBatch::take` makes), for the
/// shell to run in the page's own world: window.__harbix.emit(channel,
/// payload) for each, in order, when the page has set that up. The batch
/// travels as one JSON string literal of ASCII only, so no text inside it can
/// end it or read as script.
[[nodiscard]] std::string events_script(std::string_view batch);

}  // namespace app
