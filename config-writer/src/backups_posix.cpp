#include "config_writer/backups.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "backup_names.hpp"
#include "config_writer/limits.hpp"
#include "folder_lock.hpp"
#include "guard.hpp"
#include "io_failure.hpp"
#include "regular_file.hpp"
#include "safe_write_core.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace fs = std::filesystem;

namespace {

/// A folder holding more entries than this is not one a tool keeps its
/// settings in; the scan stops there rather than walk it to the end.
constexpr std::size_t max_entries_scanned = 100'000;

struct Found {
    Backup backup;
    BackupStamp stamp;
};

/// Every backup of ours for `target`, newest first.
std::vector<Found> find_backups(const fs::path& target) {
    const fs::path dir = target.parent_path();
    const fs::path folder = dir.empty() ? fs::path(".") : dir;
    const std::string name = stem_name(target);
    std::vector<Found> found;
    DIR* listing = ::opendir(folder.c_str());
    if (!listing) return found;
    std::size_t scanned = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (++scanned > max_entries_scanned) break;
        const auto stamp = backup_stamp(entry->d_name, name);
        if (!stamp) continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        found.push_back({Backup{dir / entry->d_name, stamp->seconds, static_cast<std::uint64_t>(info.st_size)}, *stamp});
    }
    ::closedir(listing);
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.stamp > b.stamp; });
    return found;
}

std::string shown(const fs::path& path) { return utf8::decode_lossy(path.string()); }

}  // namespace

std::vector<Backup> list_backups(const fs::path& target, std::size_t limit) {
    try {
        std::vector<Backup> backups;
        for (Found& found : find_backups(target)) {
            if (backups.size() >= limit) break;
            backups.push_back(std::move(found.backup));
        }
        return backups;
    } catch (const std::exception&) {
        return {};
    }
}

std::size_t prune_backups(const fs::path& target, const Retention& retention,
                          std::chrono::system_clock::time_point now) {
    try {
        const fs::path dir = target.parent_path();
        auto lock = FolderLock::acquire(dir.empty() ? fs::path(".") : dir, target, folder_lock_patience);
        if (!lock) return 0;
        const auto now_seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        const std::vector<Found> found = find_backups(target);
        std::size_t removed = 0;
        for (std::size_t index = 0; index < found.size(); ++index) {
            const std::int64_t age = now_seconds - found[index].backup.seconds;
            const bool young = age <= retention.keep_for.count();
            // The newest stays whatever its age: it is the way back from the last write.
            if (index < retention.keep_newest && (index == 0 || young)) continue;
            if (::unlink(found[index].backup.path.c_str()) == 0) ++removed;
        }
        return removed;
    } catch (const std::exception&) {
        return 0;
    }
}

WriteResult restore_backup(const fs::path& target, const fs::path& backup, ConfigFormat format) {
    return guarded<WriteResult>([&]() -> WriteResult {
        const std::string name = stem_name(target);
        const bool ours = backup.has_filename() && backup.parent_path() == target.parent_path() &&
                          backup_stamp(backup.filename().string(), name).has_value();
        const ConfigError not_ours =
            ConfigError::refused("这不是 Harbix 为 " + shown(target) + " 留下的备份,没有恢复。");
        if (!ours) return common::Unexpected{not_ours};
        return replace_file(target, [&](const std::optional<std::string>&)
                                        -> common::Expected<std::string, ConfigError> {
            struct stat info {};
            if (::lstat(backup.c_str(), &info) != 0) {
                if (errno == ENOENT) {
                    return common::Unexpected{ConfigError::refused("这个备份已经不在了(" + shown(backup) +
                                                                   "),没有恢复。请刷新列表再选。")};
                }
                return common::Unexpected{io_failure(backup, errno)};
            }
            if (!S_ISREG(info.st_mode)) return common::Unexpected{not_ours};
            std::string bytes;
            if (auto failed = read_regular_file(backup, max_config_file_bytes, bytes, /*follow_links=*/false)) {
                if (failed->detail.find(backup.string()) == std::string::npos) {
                    failed->detail = shown(backup) + ": " + failed->detail;
                }
                return common::Unexpected{std::move(*failed)};
            }
            if (!settings_tree(format, bytes)) {
                return common::Unexpected{ConfigError::refused("这个备份(" + shown(backup) + ")不是能读懂的 " +
                                                               format_name(format) +
                                                               " 文件,放回去工具也读不了,没有恢复。")};
            }
            return bytes;
        });
    });
}

}  // namespace config_writer
