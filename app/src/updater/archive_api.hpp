#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "common/expected.hpp"

namespace app::updater {

/// The libarchive functions the updater reads archives with. The library is
/// loaded when the first update is unpacked, not when the program starts:
/// it pulls in a dozen compression and XML libraries that every start of the
/// window would pay for.
struct ArchiveApi {
    decltype(&archive_read_new) read_new;
    decltype(&archive_read_support_filter_gzip) support_filter_gzip;
    decltype(&archive_read_support_format_tar) support_format_tar;
    decltype(&archive_read_open_fd) open_fd;
    decltype(&archive_read_next_header) next_header;
    decltype(&archive_read_data_block) data_block;
    decltype(&archive_read_free) read_free;
    decltype(&archive_error_string) error_string;
    decltype(&archive_entry_pathname) entry_pathname;
    decltype(&archive_entry_filetype) entry_filetype;
    decltype(&archive_entry_perm) entry_perm;
    decltype(&archive_entry_symlink) entry_symlink;
    decltype(&archive_entry_hardlink) entry_hardlink;
};

/// The library, loaded once (any thread), or why it could not be.
[[nodiscard]] const common::Expected<ArchiveApi, std::string>& archive_api();

}  // namespace app::updater
