#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace app {

/// Whether a mirror serves the file at `url`: asked for its first byte (a
/// one-byte range), the mirror answers with a success or redirect status and,
/// for a success, sends a byte, all within `limit`. A mirror that answers
/// 404, refuses the connection or stays silent does not serve it. Blocks
/// until the answer or the limit; never fails.
[[nodiscard]] bool mirror_serves(const std::string& url, std::chrono::milliseconds limit);

/// How the install runner checks a mirror for a file (tests hand in their own).
using MirrorCheck = std::function<bool(const std::string& url)>;

}  // namespace app
