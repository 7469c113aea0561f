#include "sys/group_io.hpp"

namespace sys {

// macOS keeps per-process I/O counts behind rights an ordinary application
// lacks; silent progress there shows only through output.
std::optional<std::uint64_t> process_group_io(int) { return std::nullopt; }

}  // namespace sys
