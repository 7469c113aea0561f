#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace app::updater {

/// How every staging folder's name starts; mkdtemp adds six characters.
inline constexpr std::string_view staging_prefix = ".harbix-update-";

/// A folder of our own beside the installed copy, on the same file system,
/// removed with everything in it (after a swap: the old copy) when it goes.
/// While it lives it is locked, so no other process takes it for a
/// leftover, and registered, so `discard_staging` can remove it when the
/// process ends at once.
class Staging {
public:
    /// Makes the folder beside `installed`. Fails with an English
    /// description, also once the process has begun to end.
    [[nodiscard]] static common::Expected<Staging, std::string> beside(const std::filesystem::path& installed);

    Staging(Staging&& other) noexcept;
    Staging& operator=(Staging&&) = delete;
    ~Staging();

    [[nodiscard]] const std::filesystem::path& path() const;
    /// Turns true when `discard_staging` removed the folder; whatever still
    /// works in it should stop.
    [[nodiscard]] const std::atomic<bool>& discarded() const;
    /// Runs `step` (the swap) unless the folder was discarded, and never
    /// while `discard_staging` is removing it, so the installed copy is never
    /// swapped for a half-removed one.
    [[nodiscard]] common::Expected<common::Done, std::string> while_kept(
        const std::function<common::Expected<common::Done, std::string>()>& step);

    struct State;

private:
    explicit Staging(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

/// Removes every live staging folder of this process and makes later ones
/// fail. For a process about to end at once, whose update threads will not
/// get to clean up after themselves.
void discard_staging();

/// Removes the staging folders beside `installed` that processes which ended
/// before they could left behind: ours by name and owner, older than this
/// process and locked by nobody. Errors are ignored; another start retries.
void remove_stale_staging(const std::filesystem::path& installed);

}  // namespace app::updater
