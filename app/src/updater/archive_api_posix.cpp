/*
 * Opens the archive library at run time and looks up each function by name, filling one table of
 * typed pointers. The first call does the work, and later calls get the same stored outcome. A
 * failure is stored too, so a library that could not be loaded is not tried again until the
 * program restarts.
 */
#include <dlfcn.h>

#include "updater/archive_api.hpp"

namespace app::updater {
namespace {

using Loaded = common::Expected<ArchiveApi, std::string>;

// Function is deduced from the slot, so the cast takes the type the library's header declares;
// name and slot must therefore match.
template <class Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

Loaded load() {
    // Kept for the life of the process, like every library we load.
    void* library = ::dlopen(HARBIX_ARCHIVE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // Reading the error also clears it, so it is fetched once and kept for both the test and
        // the text.
        const char* reason = ::dlerror();
        return common::Unexpected{std::string(reason != nullptr ? reason : "cannot load " HARBIX_ARCHIVE_LIBRARY)};
    }
    ArchiveApi api{};
    // The chain stops at the first name not found, leaving later slots null, so a partial table is
    // never handed out.
    const bool complete = resolve(library, "archive_read_new", api.read_new) &&
                          resolve(library, "archive_read_support_filter_gzip", api.support_filter_gzip) &&
                          resolve(library, "archive_read_support_format_tar", api.support_format_tar) &&
                          resolve(library, "archive_read_open_fd", api.open_fd) &&
                          resolve(library, "archive_read_next_header", api.next_header) &&
                          resolve(library, "archive_read_data_block", api.data_block) &&
                          resolve(library, "archive_read_free", api.read_free) &&
                          resolve(library, "archive_error_string", api.error_string) &&
                          resolve(library, "archive_entry_pathname", api.entry_pathname) &&
                          resolve(library, "archive_entry_filetype", api.entry_filetype) &&
                          resolve(library, "archive_entry_perm", api.entry_perm) &&
                          resolve(library, "archive_entry_symlink", api.entry_symlink) &&
                          resolve(library, "archive_entry_hardlink", api.entry_hardlink);
    if (!complete) {
        return common::Unexpected{std::string(HARBIX_ARCHIVE_LIBRARY " lacks a function we need")};
    }
    return api;
}

}  // namespace

const Loaded& archive_api() {
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace app::updater
