#include "updater/archive.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "sys/fd.hpp"
#include "sys/process.hpp"
#include "updater/archive_api.hpp"

namespace app::updater {
namespace {

using Result = common::Expected<std::filesystem::path, std::string>;

constexpr std::size_t longest_path = 4096;
constexpr std::size_t deepest_path = 64;

const ArchiveApi& api() { return archive_api().value(); }

struct ReaderDeleter {
    void operator()(archive* reader) const { api().read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

common::Unexpected<std::string> unsafe(std::string_view path, std::string_view reason) {
    return common::Unexpected{"The update archive holds an unsafe entry: " + std::string(path) + " (" +
                              std::string(reason) + ")."};
}

common::Unexpected<std::string> os_failure(std::string_view what, int error) {
    return common::Unexpected{"Cannot unpack the update (" + std::string(what) + "): " + sys::error_text(error)};
}

/// The path's components without "." and empty ones; nothing for an
/// absolute path, a ".." component or one too long or too deep.
std::optional<std::vector<std::string>> components_of(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.size() > longest_path) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    while (!path.empty()) {
        const auto end = path.find('/');
        const auto part = path.substr(0, end);
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            parts.emplace_back(part);
        }
        if (end == std::string_view::npos) {
            break;
        }
        path.remove_prefix(end + 1);
    }
    if (parts.size() > deepest_path) {
        return std::nullopt;
    }
    return parts;
}

/// Limits on the links, whatever the archive holds: their text, and the
/// work of resolving them.
constexpr std::size_t most_link_text = std::size_t{4} << 20;
constexpr std::size_t most_link_work = std::size_t{64} << 20;
/// As the system allows when it resolves one path.
constexpr int most_link_hops = 40;

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

/// The path as one text, "/" after each part; folded to lower case where
/// asked, as macOS compares names ("Lib" and "lib" are one entry there).
std::string key_of(const std::vector<std::string>& parts, bool folded) {
    std::string key;
    for (const auto& part : parts) {
        for (const char c : part) {
            key += folded && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        key += '/';
    }
    return key;
}

/// The archive's links, made only once every file and folder is in place,
/// and only when each resolves inside the top folder the way the system
/// will resolve it: through the other links, whatever their order.
class Links {
public:
    struct Link {
        std::vector<std::string> parts;  ///< from the archive's root, the top folder first
        std::string target;
        std::string path;  ///< as the archive names it
    };

    /// Records a link; false when it cannot be one of ours: an empty,
    /// absolute or over-long target, given twice (or twice but for case),
    /// beyond the limits. Below
    /// the top folder, links and their targets are ASCII: no release needs
    /// more, and other names may be folded in ways we cannot foresee
    /// (Unicode normalisation on macOS).
    bool add(const std::vector<std::string>& parts, std::string_view path, std::string_view target) {
        m_text += target.size() + parts.size();
        if (target.empty() || target.front() == '/' || target.size() > longest_path || !is_ascii(target) ||
            m_text > most_link_text ||
            !std::all_of(parts.begin() + 1, parts.end(), [](const std::string& part) { return is_ascii(part); })) {
            return false;
        }
        auto key = key_of(parts, false);
        if (!m_folded.emplace(key_of(parts, true), key).second) {
            return false;
        }
        return m_links.emplace(std::move(key), Link{parts, std::string(target), std::string(path)}).second;
    }

    /// The first link, in path order, that resolves outside the top folder,
    /// loops or costs too much to resolve; nothing when every one holds.
    [[nodiscard]] std::optional<std::string> first_outside() {
        for (const auto& [key, link] : m_links) {
            if (!resolve(key, 0)) {
                return link.path;
            }
        }
        return std::nullopt;
    }

    [[nodiscard]] const std::map<std::string, Link>& all() const { return m_links; }

private:
    /// Where the link at `key` leads, with every link on the way replaced
    /// by where it leads; nothing when that is outside the top folder.
    std::optional<std::vector<std::string>> resolve(const std::string& key, int hops) {
        if (const auto known = m_resolved.find(key); known != m_resolved.end()) {
            return known->second;
        }
        if (hops > most_link_hops || !m_resolving.insert(key).second) {
            return std::nullopt;  // a loop
        }
        const auto& link = m_links.at(key);
        // The link's folder is a real folder: no entry is made through a link.
        std::vector<std::string> at(link.parts.begin(), link.parts.end() - 1);
        std::string_view target = link.target;
        while (!target.empty()) {
            const auto end = target.find('/');
            const auto part = target.substr(0, end);
            target.remove_prefix(end == std::string_view::npos ? target.size() : end + 1);
            if (part.empty() || part == ".") {
                continue;
            }
            if (part == "..") {
                if (at.size() <= 1) {
                    return std::nullopt;  // above the top folder
                }
                at.pop_back();
                continue;
            }
            at.emplace_back(part);
            auto next = key_of(at, false);
            auto folded = key_of(at, true);
            m_work += next.size();
            if (at.size() > deepest_path || m_work > most_link_work) {
                return std::nullopt;
            }
            // A name that is a link on macOS only is refused, not guessed at.
            if (const auto twin = m_folded.find(folded); twin != m_folded.end() && twin->second != next) {
                return std::nullopt;
            }
            if (m_links.contains(next)) {
                auto through = resolve(next, hops + 1);
                if (!through) {
                    return std::nullopt;
                }
                at = std::move(*through);
            }
        }
        m_resolving.erase(key);
        m_resolved.emplace(key, at);
        return at;
    }

    std::map<std::string, Link> m_links;
    /// Each link's path folded as macOS folds it, to its path.
    std::map<std::string, std::string> m_folded;
    std::map<std::string, std::vector<std::string>> m_resolved;
    std::set<std::string> m_resolving;
    std::size_t m_text = 0;
    std::size_t m_work = 0;
};

/// Opens the folder `name` inside `parent`, making it when it is missing;
/// never through a link.
common::Expected<sys::Fd, std::string> enter_folder(int parent, const std::string& name) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        sys::Fd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid()) {
            return folder;
        }
        if (errno != ENOENT || (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST)) {
            return common::Unexpected{sys::error_text(errno)};
        }
    }
    return common::Unexpected{sys::error_text(ENOTDIR)};
}

/// Modes we keep: the owner may always read and write, nobody else writes,
/// and set-id and sticky bits are gone.
mode_t safe_mode(mode_t perm, bool folder) {
    return (perm & 0755) | (folder ? 0700 : 0600);
}

/// Writes the entry's data to `fd`, sparse holes included; counts the bytes.
common::Expected<common::Done, std::string> write_data(archive* reader, int fd, std::uint64_t& written,
                                                       std::uint64_t limit, std::string_view path) {
    std::uint64_t end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int status = api().data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return common::Unexpected{"The update archive is damaged: " + std::string(api().error_string(reader))};
        }
        if (offset < 0 || static_cast<std::uint64_t>(offset) + size > limit ||
            written + size > limit) {
            return unsafe(path, "larger than the limit");
        }
        written += size;
        const auto* bytes = static_cast<const char*>(block);
        std::uint64_t at = static_cast<std::uint64_t>(offset);
        while (size > 0) {
            const ssize_t put = ::pwrite(fd, bytes, size, static_cast<off_t>(at));
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                return os_failure("write", put < 0 ? errno : EIO);
            }
            bytes += put;
            size -= static_cast<size_t>(put);
            at += static_cast<std::uint64_t>(put);
        }
        end = std::max(end, at);
    }
    // A file that ends in a hole still has its full length.
    if (::ftruncate(fd, static_cast<off_t>(end)) != 0 && end > 0) {
        return os_failure("write", errno);
    }
    return common::Done{};
}

}  // namespace

Result unpack_archive(const std::filesystem::path& archive_path, const std::filesystem::path& into,
                      const UnpackLimits& limits) {
    if (!archive_api()) {
        return common::Unexpected{"Cannot unpack the update: " + archive_api().error()};
    }
    sys::Fd source(::open(archive_path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat source_info {};
    if (!source.valid() || ::fstat(source.get(), &source_info) != 0) {
        return os_failure("open the archive", errno);
    }
    if (!S_ISREG(source_info.st_mode)) {
        return common::Unexpected{std::string("The update archive is not a regular file.")};
    }
    sys::Fd root(::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) {
        return os_failure("open the folder", errno);
    }

    Reader reader(api().read_new());
    if (!reader) {
        return os_failure("set up the reader", ENOMEM);
    }
    api().support_filter_gzip(reader.get());
    api().support_format_tar(reader.get());
    if (api().open_fd(reader.get(), source.get(), 1 << 16) != ARCHIVE_OK) {
        return common::Unexpected{"The update archive is damaged: " + std::string(api().error_string(reader.get()))};
    }

    std::optional<std::string> top;
    Links links;
    std::uint64_t written = 0;
    std::size_t count = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = api().next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return common::Unexpected{"The update archive is damaged: " + std::string(api().error_string(reader.get()))};
        }
        if (++count > limits.entries) {
            return common::Unexpected{std::string("The update archive holds too many entries.")};
        }
        const char* raw_path = api().entry_pathname(entry);
        const std::string path = raw_path != nullptr ? raw_path : "";
        const auto parts = components_of(path);
        if (!parts) {
            return unsafe(path, "absolute or leaving the folder");
        }
        if (parts->empty()) {
            continue;  // "./" itself
        }
        if (!top) {
            top = parts->front();
        } else if (*top != parts->front()) {
            return unsafe(path, "outside the archive's one top-level folder");
        }
        if (api().entry_hardlink(entry) != nullptr) {
            return unsafe(path, "a hard link");
        }
        const mode_t type = api().entry_filetype(entry);
        const mode_t perm = api().entry_perm(entry);
        if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK) {
            return unsafe(path, "a device, pipe or socket");
        }
        if (parts->size() == 1 && type != AE_IFDIR) {
            return unsafe(path, "the top level must be a folder");
        }

        // Walk to the entry's folder without following any link.
        sys::Fd parent(::dup(root.get()));
        for (std::size_t i = 0; i + 1 < parts->size(); ++i) {
            auto next = enter_folder(parent.get(), (*parts)[i]);
            if (!next) {
                return unsafe(path, "its folder is not a folder: " + next.error());
            }
            parent = std::move(next).value();
        }
        const std::string& name = parts->back();

        if (type == AE_IFDIR) {
            if (::mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
                return os_failure("make a folder", errno);
            }
            sys::Fd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!folder.valid()) {
                return unsafe(path, "a folder that is already something else");
            }
            if (::fchmod(folder.get(), safe_mode(perm, true)) != 0) {
                return os_failure("set a folder's mode", errno);
            }
        } else if (type == AE_IFLNK) {
            // Made at the end, when every link can be judged with all the others.
            const char* target = api().entry_symlink(entry);
            if (target == nullptr || !links.add(*parts, path, target)) {
                return unsafe(path, "a link that cannot be one of ours");
            }
        } else {
            sys::Fd file(::openat(parent.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                  safe_mode(perm, false)));
            if (!file.valid()) {
                return errno == EEXIST ? unsafe(path, "given twice") : os_failure("make a file", errno);
            }
            auto data = write_data(reader.get(), file.get(), written, limits.total_bytes, path);
            if (!data) {
                return common::Unexpected{std::move(data).error()};
            }
            // The umask narrowed the mode given to openat.
            if (::fchmod(file.get(), safe_mode(perm, false)) != 0) {
                return os_failure("set a file's mode", errno);
            }
        }
    }
    if (!top) {
        return common::Unexpected{std::string("The update archive is empty.")};
    }
    if (const auto outside = links.first_outside()) {
        return unsafe(*outside, "a link leading out of the folder");
    }
    for (const auto& entry : links.all()) {
        const auto& link = entry.second;
        const auto& path = link.path;
        sys::Fd parent(::dup(root.get()));
        for (std::size_t i = 0; i + 1 < link.parts.size(); ++i) {
            auto next = enter_folder(parent.get(), link.parts[i]);
            if (!next) {
                return unsafe(path, "its folder is not a folder: " + next.error());
            }
            parent = std::move(next).value();
        }
        if (::symlinkat(link.target.c_str(), parent.get(), link.parts.back().c_str()) != 0) {
            return errno == EEXIST ? unsafe(path, "given twice") : os_failure("make a link", errno);
        }
    }
    return into / *top;
}

}  // namespace app::updater
