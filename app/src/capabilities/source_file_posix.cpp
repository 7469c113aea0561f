#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "capabilities/source_file.hpp"
#include "sys/fd.hpp"

namespace app::capabilities {

std::optional<std::string> read_source_file(const std::filesystem::path& file, std::uint64_t max_bytes) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer, nor a device
    // for its line; what is opened is then looked at before any read.
    sys::Fd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::nullopt;
    }
    std::string content;
    content.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == content.size()) {
            // The file may have grown since fstat: take what comes, up to the limit.
            if (content.size() > max_bytes) {
                return std::nullopt;
            }
            content.resize(std::min<std::uint64_t>(content.size() + 64 * 1024, max_bytes + 1));
        }
        const ssize_t got = ::read(fd.get(), content.data() + filled, content.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > max_bytes) {
        return std::nullopt;
    }
    content.resize(filled);
    return content;
}

}  // namespace app::capabilities
