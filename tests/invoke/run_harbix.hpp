#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sys/process.hpp"

/// Runs the real binary with `args` and the test's environment, as a script would.
inline sys::CapturedOutput harbix(std::vector<std::string> args) {
    auto result = sys::run_captured(
        sys::Command{.program = HARBIX_BINARY, .args = std::move(args), .env = {}, .time_limit = std::chrono::seconds(60)});
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(result).value() : sys::CapturedOutput{};
}
