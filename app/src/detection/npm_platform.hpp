#pragma once

#include <string>

namespace app {

/// This machine as npm packages with native programs name it in their
/// platform packages: "linux-x64", "linux-arm64-musl", "darwin-arm64", ...
/// (Claude Code's install script picks its package by the same key).
[[nodiscard]] std::string npm_platform_key();

}  // namespace app
