#include <unistd.h>

#include <array>
#include <cerrno>

#include "sys/line_reader.hpp"

namespace sys {

void read_lines(int fd, const LineSink& sink) {
    LineSplitter splitter;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            splitter.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), sink);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    splitter.finish(sink);
}

}  // namespace sys
