#pragma once

// Reading the files the capability scan looks at, which belong to other
// programs and may be anything: only a regular file is read, never waiting
// on a FIFO or a device, and only up to a size.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace app::capabilities {

/// The whole content of `file` (links followed) when it is a regular file of
/// at most `max_bytes`; nothing when it is missing, unreadable, of another
/// kind (FIFO, device, socket, folder) or larger. Never blocks.
[[nodiscard]] std::optional<std::string> read_source_file(const std::filesystem::path& file,
                                                          std::uint64_t max_bytes);

}  // namespace app::capabilities
