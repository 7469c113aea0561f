#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "common/expected.hpp"
#include "updater/release_version.hpp"

namespace app::updater {

/// The most `--version` may print: a version line, with room to spare.
inline constexpr std::size_t longest_version_output = 4096;

/// Runs the unpacked program once with `--version` to learn which version it
/// is. Reads at most `longest_version_output` bytes of its output and waits
/// at most `limit`; a program that prints more or runs longer is ended, with
/// everything it started. Fails with an English description that says which.
[[nodiscard]] common::Expected<ReleaseVersion, std::string> unpacked_version(const std::filesystem::path& program,
                                                                            std::chrono::milliseconds limit);

}  // namespace app::updater
