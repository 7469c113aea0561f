#pragma once

#include <string>

namespace testsupport {

/// Moves the calling thread, and every thread and process it starts from now
/// on, into a new network namespace with only its own loopback, so a test can
/// use fixed ports without meeting other programs on this machine. Returns an
/// empty text on success, else why it could not (for a skip message).
[[nodiscard]] std::string enter_private_network();

}  // namespace testsupport
