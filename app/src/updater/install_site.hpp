#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.hpp"

namespace app::updater {

/// What a complete copy of the application holds on this platform: the
/// folder that is replaced as a whole (the release folder on Linux, the
/// ".app" bundle on macOS) and what must be inside it.
struct InstallLayout {
    /// The program, relative to the folder.
    std::filesystem::path program;
    /// Further entries every copy has, relative to the folder; a trailing
    /// "/" marks a folder.
    std::vector<std::string> required;
};

/// This platform's layout.
[[nodiscard]] const InstallLayout& install_layout();

/// The copy that runs `program`: its folder, which an update replaces.
struct InstallSite {
    std::filesystem::path folder;
    std::filesystem::path program;
};

/// Finds the installed copy that `program` (the running program's real
/// path) belongs to. Fails with an English description for a copy that the
/// system's package manager installed (under /usr), which must be updated
/// with it, and for a program that does not run from a complete copy (a
/// build folder, say), which has nothing to replace.
[[nodiscard]] common::Expected<InstallSite, std::string> locate_install(const std::filesystem::path& program);

/// Checks that `folder` holds a complete copy: the program as an executable
/// regular file and every required entry, none of them a link. Fails with an
/// English description naming what is missing.
[[nodiscard]] common::Expected<common::Done, std::string> check_complete_copy(const std::filesystem::path& folder);

/// Exchanges two folders on one file system in one step: afterwards each
/// path names what the other named, and at no moment is either missing.
/// Fails with the operating system's description and changes nothing.
[[nodiscard]] common::Expected<common::Done, std::string> exchange_folders(const std::filesystem::path& a,
                                                                           const std::filesystem::path& b);

}  // namespace app::updater
