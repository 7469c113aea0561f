#pragma once

#include <nlohmann/json.hpp>

namespace app {

/// JSON with fields kept in the order they were written: answers and events.
using Json = nlohmann::ordered_json;

}  // namespace app
