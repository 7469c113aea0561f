#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "sys/process.hpp"
#include "updater/install_site.hpp"

namespace app::updater {

const InstallLayout& install_layout() {
    // The release folder: harbix-<version>-linux-<arch>/ as packed by packaging/.
    static const InstallLayout layout{"harbix", {"resources/", "icons/", "harbix.desktop", "install.sh"}};
    return layout;
}

common::Expected<common::Done, std::string> exchange_folders(const std::filesystem::path& a,
                                                             const std::filesystem::path& b) {
    // glibc 2.28 has renameat2(); the system call keeps older ones working too.
    if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
        return common::Unexpected{sys::error_text(errno)};
    }
    return common::Done{};
}

}  // namespace app::updater
