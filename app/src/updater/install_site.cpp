/*
 * Works out which folder on disk an update would replace, and whether a folder holds a whole copy
 * of the program. Both functions measure paths against the platform's `install_layout()`, and
 * `locate_install` ends by running `check_complete_copy` on the folder it derived. They inspect
 * the file system without changing it.
 */
#include "updater/install_site.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "sys/process.hpp"

namespace app::updater {

common::Expected<common::Done, std::string> check_complete_copy(const std::filesystem::path& folder) {
    const auto& layout = install_layout();
    struct stat info {};
    const auto program = folder / layout.program;
    // `lstat` does not follow a link in the last path component, so a link fails the regular-file
    // test even when it leads to a good program.
    if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
        return common::Unexpected{"The update is not a complete copy of Harbix: `" + layout.program.string() +
                                  "` is missing or not an executable file."};
    }
    for (const auto& entry : layout.required) {
        const bool want_folder = entry.ends_with('/');
        // The trailing "/" is cut ("resources/" becomes "resources") because with it `lstat` would
        // follow a link to a folder and report that folder.
        const auto path = folder / std::string_view(entry).substr(0, entry.size() - (want_folder ? 1 : 0));
        const bool present = ::lstat(path.c_str(), &info) == 0 &&
                             (want_folder ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode));
        if (!present) {
            return common::Unexpected{"The update is not a complete copy of Harbix: `" + entry + "` is missing."};
        }
    }
    return common::Done{};
}

common::Expected<InstallSite, std::string> locate_install(const std::filesystem::path& program) {
    const auto& layout = install_layout();
    const auto text = program.lexically_normal().string();
    if (text.starts_with("/usr/")) {
        return common::Unexpected{std::string(
            "This copy of Harbix was installed by the system's package manager; update it with the package manager "
            "(for example `sudo apt install --only-upgrade harbix`).")};
    }
    // macOS runs a downloaded app that the Finder has not moved from a
    // read-only copy of it (App Translocation), beside which nothing can be
    // written.
    if (text.find("/AppTranslocation/") != std::string::npos) {
        return common::Unexpected{std::string(
            "macOS runs this copy of Harbix from a read-only place; move the application into the Applications "
            "folder with the Finder, open it from there and update again.")};
    }
    // The program lies as deep inside its folder as the layout puts it.
    std::filesystem::path folder = program.lexically_normal();
    // Drops one path component for each one in the layout: with `Contents/MacOS/harbix`, three
    // steps lead from `/Applications/X.app/Contents/MacOS/harbix` to `/Applications/X.app`.
    for (auto part = layout.program.begin(); part != layout.program.end(); ++part) {
        folder = folder.parent_path();
    }
    const auto relative = program.lexically_normal().lexically_relative(folder);
    // Climbing alone proves nothing about the names passed, hence the comparison with the layout.
    // The specific message from `check_complete_copy` is dropped in favour of the general one
    // below.
    if (folder.empty() || folder == folder.root_path() || relative != layout.program || !check_complete_copy(folder)) {
        return common::Unexpected{"This copy of Harbix does not run from a release folder (" + text +
                                  "); it cannot replace itself."};
    }
    return InstallSite{folder, program.lexically_normal()};
}

}  // namespace app::updater
