#include <dlfcn.h>

#include "curl_api.hpp"

namespace sys {
namespace {

using Loaded = common::Expected<CurlApi, std::string>;

template <class Function>
bool resolve(void* library, const char* name, Function& slot) {
    slot = reinterpret_cast<Function>(::dlsym(library, name));
    return slot != nullptr;
}

Loaded load() {
    // Kept for the life of the process: handles may outlive any one request.
    void* library = ::dlopen(HARBIX_CURL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        return common::Unexpected{std::string(reason != nullptr ? reason : "cannot load " HARBIX_CURL_LIBRARY)};
    }
    CurlApi api{};
    const bool complete = resolve(library, "curl_global_init", api.global_init) &&
                          resolve(library, "curl_version_info", api.version_info) &&
                          resolve(library, "curl_easy_init", api.easy_init) &&
                          resolve(library, "curl_easy_cleanup", api.easy_cleanup) &&
                          resolve(library, "curl_easy_setopt", api.easy_setopt) &&
                          resolve(library, "curl_easy_getinfo", api.easy_getinfo) &&
                          resolve(library, "curl_easy_perform", api.easy_perform) &&
                          resolve(library, "curl_easy_strerror", api.easy_strerror) &&
                          resolve(library, "curl_slist_append", api.slist_append) &&
                          resolve(library, "curl_slist_free_all", api.slist_free_all);
    if (!complete) {
        return common::Unexpected{std::string(HARBIX_CURL_LIBRARY " lacks a function we need")};
    }
    // libcurl wants one global set-up before any handle exists; the static
    // below makes sure it happens once, whichever thread asks first.
    if (const CURLcode result = api.global_init(CURL_GLOBAL_DEFAULT); result != CURLE_OK) {
        return common::Unexpected{std::string(api.easy_strerror(result))};
    }
    return api;
}

}  // namespace

const Loaded& curl_api() {
    static const Loaded loaded = load();
    return loaded;
}

}  // namespace sys
