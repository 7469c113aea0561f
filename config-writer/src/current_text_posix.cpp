#include "current_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "utf8.hpp"

namespace config_writer {

common::Expected<std::optional<std::string>, ConfigError> read_current_text(
    const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0) return std::optional<std::string>{};
    const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return common::Unexpected{ConfigError::io(std::strerror(errno))};
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            int error = errno;
            ::close(fd);
            return common::Unexpected{ConfigError::io(std::strerror(error))};
        }
        if (got == 0) break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!utf8::is_valid(content)) {
        return common::Unexpected{ConfigError::io("stream did not contain valid UTF-8")};
    }
    return std::optional<std::string>{std::move(content)};
}

}  // namespace config_writer
