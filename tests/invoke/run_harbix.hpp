#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sys/process.hpp"

/// Runs the real binary with `args` and the test's environment plus `env`, as a script would.
inline sys::CapturedOutput harbix(std::vector<std::string> args,
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    auto result = sys::run_captured(sys::Command{
        .program = HARBIX_BINARY, .args = std::move(args), .env = std::move(env), .time_limit = std::chrono::seconds(60)});
    EXPECT_TRUE(result) << result.error();
    return result ? std::move(result).value() : sys::CapturedOutput{};
}

#if defined(HARBIX_FIXTURE_HOME)
#include <filesystem>

#include "testsupport/scaffolding.hpp"

/// A test whose HOME is a fresh copy of the fixture home (tests/invoke/fixtures/home).
class FixtureHome : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::copy(std::filesystem::path(HARBIX_FIXTURE_HOME), m_home,
                              std::filesystem::copy_options::recursive);
    }

    /// The real binary with HOME at the copy.
    sys::CapturedOutput harbix(std::vector<std::string> args) {
        return ::harbix(std::move(args), {{"HOME", m_home.string()}});
    }

    testsupport::TempDir m_home_dir{"harbix-invoke"};
    const std::filesystem::path m_home = m_home_dir.path();
};
#endif
