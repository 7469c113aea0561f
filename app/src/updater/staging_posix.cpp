#include "updater/staging.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <vector>

#include "sys/fd.hpp"
#include "sys/process.hpp"

namespace app::updater {

struct Staging::State {
    std::filesystem::path path;
    /// Open on the folder and locked for as long as it lives.
    sys::Fd lock;
    std::atomic<bool> discarded{false};
};

namespace {

/// When this process was loaded: a staging folder last changed before then
/// (in whole seconds, so one of the same second is kept) belongs to an
/// earlier process.
const time_t loaded_at = ::time(nullptr);

/// The live staging folders; never destroyed, as the process may end while
/// update threads still use it.
struct Registry {
    std::mutex mutex;
    std::vector<Staging::State*> live;
    bool ending = false;
};

Registry& registry() {
    static auto* const instance = new Registry;
    return *instance;
}

/// Removes a tree that a thread of ours may still be adding to (until it
/// notices it was discarded): a few tries, errors ignored.
void remove_tree(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!error) {
            return;
        }
    }
}

bool is_staging_name(std::string_view name) {
    // mkdtemp's six characters are letters and digits.
    return name.size() == staging_prefix.size() + 6 && name.starts_with(staging_prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(staging_prefix.size()), name.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

}  // namespace

common::Expected<Staging, std::string> Staging::beside(const std::filesystem::path& installed) {
    auto state = std::make_unique<State>();
    auto& shared = registry();
    std::lock_guard guard(shared.mutex);
    if (shared.ending) {
        return common::Unexpected{std::string("Harbix is closing.")};
    }
    std::string pattern = (installed.parent_path() / (std::string(staging_prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return common::Unexpected{"Cannot make a folder for the update beside " + installed.string() + ": " +
                                  sys::error_text(errno)};
    }
    state->path = pattern;
    state->lock = sys::Fd(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!state->lock.valid() || ::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        return common::Unexpected{"Cannot make a folder for the update beside " + installed.string() + ": " +
                                  sys::error_text(error)};
    }
    shared.live.push_back(state.get());
    return Staging(std::move(state));
}

Staging::Staging(std::unique_ptr<State> state) : m_state(std::move(state)) {}

Staging::Staging(Staging&& other) noexcept = default;

Staging::~Staging() {
    if (!m_state) {
        return;
    }
    auto& shared = registry();
    std::lock_guard guard(shared.mutex);
    std::erase(shared.live, m_state.get());
    if (!m_state->discarded) {
        remove_tree(m_state->path);
    }
}

const std::filesystem::path& Staging::path() const { return m_state->path; }

const std::atomic<bool>& Staging::discarded() const { return m_state->discarded; }

common::Expected<common::Done, std::string> Staging::while_kept(
    const std::function<common::Expected<common::Done, std::string>()>& step) {
    std::lock_guard guard(registry().mutex);
    if (m_state->discarded) {
        return common::Unexpected{std::string("Harbix is closing.")};
    }
    return step();
}

void discard_staging() {
    auto& shared = registry();
    std::lock_guard guard(shared.mutex);
    shared.ending = true;
    for (auto* state : shared.live) {
        state->discarded = true;
        remove_tree(state->path);
    }
}

void remove_stale_staging(const std::filesystem::path& installed) {
    const auto parent = installed.parent_path();
    sys::Fd folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return;
    }
    DIR* listing = ::fdopendir(::dup(folder.get()));
    if (listing == nullptr) {
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing)) {
        if (is_staging_name(entry->d_name)) {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(listing);
    for (const auto& name : names) {
        sys::Fd candidate(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!candidate.valid() || ::fstat(candidate.get(), &info) != 0 || info.st_uid != ::geteuid() ||
            info.st_mtime >= loaded_at) {
            continue;
        }
        // A live download of another copy of Harbix holds the lock.
        if (::flock(candidate.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        remove_tree(parent / name);
    }
}

}  // namespace app::updater
