#pragma once

#include <chrono>
#include <filesystem>

#include "config_writer/config_error.hpp"

namespace config_writer {

/// The exclusive advisory lock (`flock`) on the folder that holds a
/// configuration file: one writer of the files in it at a time, across
/// processes. The folder itself is locked, so no lock file is left behind
/// and none can be swapped for a link; the kernel drops the lock when its
/// holder dies, so a killed writer never leaves it held.
class FolderLock {
public:
    /// Waits up to `patience` for the lock on `folder`. A held lock that
    /// stays held is refused with a sentence naming `file`; a folder that
    /// cannot be opened is an `Io` error. On a file system that cannot lock
    /// at all the hold is granted unlocked: the write is then as safe as its
    /// unique temporary names make it.
    [[nodiscard]] static common::Expected<FolderLock, ConfigError> acquire(const std::filesystem::path& folder,
                                                                         const std::filesystem::path& file,
                                                                         std::chrono::milliseconds patience);

    FolderLock(FolderLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FolderLock& operator=(FolderLock&&) = delete;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd;
};

/// How long a writer waits for another to finish with the same folder.
inline constexpr std::chrono::milliseconds folder_lock_patience{10'000};

}  // namespace config_writer
