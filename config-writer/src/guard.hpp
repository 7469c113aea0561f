#pragma once

// The library's entry points never throw: an exception that escapes a write
// (above all an allocation failure) becomes an `Io` error, so the caller's
// answer keeps its own words.

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "config_writer/config_error.hpp"

namespace config_writer {

template <class Result, class F>
Result guarded(F&& run) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        return common::Unexpected{ConfigError::io(std::strerror(ENOMEM))};
    } catch (const std::exception& error) {
        return common::Unexpected{ConfigError::io(error.what())};
    } catch (...) {
        return common::Unexpected{ConfigError::io("unexpected failure")};
    }
}

}  // namespace config_writer
