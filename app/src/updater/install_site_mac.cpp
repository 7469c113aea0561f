/*
 * Supplies the macOS bundle layout and swaps two folders with a single `renamex_np` call.
 */
#include <stdio.h>

#include <cerrno>

#include "sys/process.hpp"
#include "updater/install_site.hpp"

namespace app::updater {

const InstallLayout& install_layout() {
    // The bundle QelvoAI工具箱.app as packed by packaging/.
    static const InstallLayout layout{"Contents/MacOS/harbix", {"Contents/Info.plist", "Contents/Resources/"}};
    return layout;
}

common::Expected<common::Done, std::string> exchange_folders(const std::filesystem::path& a,
                                                             const std::filesystem::path& b) {
    // `RENAME_SWAP` needs both paths to exist; a plain rename would leave one name missing.
    // `errno` is read before another call can overwrite it.
    if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) != 0) {
        return common::Unexpected{sys::error_text(errno)};
    }
    return common::Done{};
}

}  // namespace app::updater
