#pragma once

#include <string_view>

#include "json.hpp"

namespace app {

/// Where long-running work reports its progress: one event at a time, on a
/// named channel. Implementations take events from any thread.
class EventSink {
public:
    virtual ~EventSink() = default;

    /// Sends one event to every listener of the channel. Never fails.
    virtual void emit(std::string_view channel, const Json& payload) = 0;
};

}  // namespace app
