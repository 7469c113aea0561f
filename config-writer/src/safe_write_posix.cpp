#include "config_writer/safe_write.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "config_writer/limits.hpp"
#include "guard.hpp"
#include "regular_file.hpp"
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
    File(File&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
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

struct Created {
    File file;
    fs::path path;
};

/// Creates a new file for writing under `dir` / `name`, never through a link
/// and never sharing a file someone else holds open under that name: an
/// existing entry of that name (the leftover of a failed write, or a link put
/// there) is removed first (only the name: a link's target is not touched).
/// Should the name stay taken, ".1", ".2", ... are tried.
common::Expected<Created, ConfigError> create_new(const fs::path& dir, const std::string& name) {
    constexpr unsigned attempts = 16;
    int error = EEXIST;
    for (unsigned counter = 0; counter < attempts; ++counter) {
        const fs::path path = dir / (counter == 0 ? name : name + "." + std::to_string(counter));
        for (int tries = 0; tries < 2; ++tries) {
            File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (file.get() >= 0) return Created{std::move(file), path};
            error = errno;
            struct stat taken {};
            if (error != EEXIST || ::lstat(path.c_str(), &taken) != 0 || S_ISDIR(taken.st_mode)) break;
            if (::unlink(path.c_str()) != 0) break;
        }
        if (error != EEXIST) break;
    }
    return common::Unexpected{io_error(error)};
}

/// Writes `content` to a new file (see `create_new`) with `mode`, syncs and closes it.
common::Expected<fs::path, ConfigError> write_synced(const fs::path& dir, const std::string& name,
                                                     std::string_view content, mode_t mode) {
    auto created = create_new(dir, name);
    if (!created) return common::Unexpected{std::move(created).error()};
    File& file = created->file;
    if (::fchmod(file.get(), mode) != 0) return common::Unexpected{io_error(errno)};
    if (int error = write_all(file.get(), content)) return common::Unexpected{io_error(error)};
    if (::fsync(file.get()) != 0) return common::Unexpected{io_error(errno)};
    if (file.close() != 0) return common::Unexpected{io_error(errno)};
    return std::move(created->path);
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
    if (auto error = read_regular_file(target, max_config_file_bytes, content)) {
        return common::Unexpected{std::move(*error)};
    }
    auto staging = write_synced(dir, "." + name + ".bak.tmp", content, mode);
    if (!staging) return common::Unexpected{std::move(staging).error()};
    const std::string stem = name + ".bak." + unix_seconds();
    for (unsigned counter = 0;; ++counter) {
        fs::path backup = dir / (counter == 0 ? stem : stem + "." + std::to_string(counter));
        if (::link(staging->c_str(), backup.c_str()) == 0) {
            ::unlink(staging->c_str());
            return backup;
        }
        if (errno != EEXIST) {
            int error = errno;
            ::unlink(staging->c_str());
            return common::Unexpected{io_error(error)};
        }
    }
}

WriteResult write_file(const fs::path& target, std::string_view content) {
    if (content.size() > max_config_file_bytes) {
        return common::Unexpected{ConfigError::io(
            "the new content holds " + std::to_string(content.size()) + " bytes, more than the " +
            std::to_string(max_config_file_bytes) + " bytes a configuration file may have; nothing is written")};
    }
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
        if (!S_ISREG(old.st_mode)) {
            return common::Unexpected{ConfigError::io(target.string() + " is " + file_type_name(old.st_mode) +
                                                      ", not a regular file; it is not replaced")};
        }
        auto made = make_backup(target, dir, name, old.st_mode & 07777);
        if (!made) return common::Unexpected{std::move(made).error()};
        backup = std::move(*made);
    }

    auto temporary = write_synced(dir, "." + name + ".tmp", content, 0600);
    if (!temporary) return common::Unexpected{std::move(temporary).error()};
    if (::rename(temporary->c_str(), target.c_str()) != 0) return common::Unexpected{io_error(errno)};
    // The rename itself is durable only once the folder is synced.
    File folder(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) ::fsync(folder.get());
    return backup;
}

}  // namespace

WriteResult safe_write(const fs::path& target, std::string_view content) {
    return guarded<WriteResult>([&] { return write_file(target, content); });
}

}  // namespace config_writer
