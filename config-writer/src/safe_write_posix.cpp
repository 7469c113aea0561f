#include "config_writer/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "utf8.hpp"

namespace config_writer {

namespace fs = std::filesystem;

namespace {

ConfigError io_error(int error) { return ConfigError::io(std::strerror(error)); }

/// Closes on scope exit; `close()` reports the first failure.
class File {
public:
    explicit File(int fd) : m_fd(fd) {}
    ~File() {
        if (m_fd >= 0) ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    [[nodiscard]] int get() const { return m_fd; }
    int close() {
        int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

int write_all(int fd, std::string_view content) {
    while (!content.empty()) {
        ssize_t written = ::write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

/// Writes `content` to a freshly truncated `path` with `mode`, syncs and closes it.
int write_synced(const fs::path& path, std::string_view content, mode_t mode) {
    File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.get() < 0) return errno;
    if (::fchmod(file.get(), mode) != 0) return errno;
    if (int error = write_all(file.get(), content)) return error;
    if (::fsync(file.get()) != 0) return errno;
    if (file.close() != 0) return errno;
    return 0;
}

int read_all(const fs::path& path, std::string& out) {
    File file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return errno;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        out.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string unix_seconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return std::to_string(seconds < 0 ? 0 : seconds);
}

/// Copies the target to a complete backup under a name no earlier backup
/// holds: the copy is written and synced under a hidden name first and then
/// linked in, so a backup name never shows a partial copy.
common::Expected<fs::path, ConfigError> make_backup(const fs::path& target, const fs::path& dir,
                                                    const std::string& name, mode_t mode) {
    std::string content;
    if (int error = read_all(target, content)) return common::Unexpected{io_error(error)};
    const fs::path staging = dir / ("." + name + ".bak.tmp");
    ::unlink(staging.c_str());  // a leftover may be read-only
    if (int error = write_synced(staging, content, mode)) return common::Unexpected{io_error(error)};
    const std::string stem = name + ".bak." + unix_seconds();
    for (unsigned counter = 0;; ++counter) {
        fs::path backup = dir / (counter == 0 ? stem : stem + "." + std::to_string(counter));
        if (::link(staging.c_str(), backup.c_str()) == 0) {
            ::unlink(staging.c_str());
            return backup;
        }
        if (errno != EEXIST) {
            int error = errno;
            ::unlink(staging.c_str());
            return common::Unexpected{io_error(error)};
        }
    }
}

}  // namespace

WriteResult safe_write(const fs::path& target, std::string_view content) {
    const fs::path dir = target.parent_path();
    if (!dir.empty()) {
        std::error_code error;
        fs::create_directories(dir, error);
        if (error) return common::Unexpected{ConfigError::io(error.message())};
    }
    const std::string file_name = target.filename().string();
    const std::string name = utf8::is_valid(file_name) ? file_name : "config";

    std::optional<fs::path> backup;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) {
        auto made = make_backup(target, dir, name, old.st_mode & 07777);
        if (!made) return common::Unexpected{std::move(made).error()};
        backup = std::move(*made);
    }

    const fs::path temporary = dir / ("." + name + ".tmp");
    if (int error = write_synced(temporary, content, 0600)) return common::Unexpected{io_error(error)};
    if (::rename(temporary.c_str(), target.c_str()) != 0) return common::Unexpected{io_error(errno)};
    // The rename itself is durable only once the folder is synced.
    File folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return backup;
}

}  // namespace config_writer
