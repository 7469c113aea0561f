#pragma once

#include <cstdint>
#include <optional>

namespace sys {

/// Bytes read and written so far by the processes of one process group, as
/// the kernel counts them (any descriptor: sockets, pipes, files). A rising
/// count shows that a silent command, such as a download, still makes
/// progress. Nothing where the platform does not tell.
[[nodiscard]] std::optional<std::uint64_t> process_group_io(int group);

}  // namespace sys
