#pragma once

#include <curl/curl.h>

#include <string>

#include "common/expected.hpp"

namespace sys {

/// The libcurl functions we use, loaded the first time a request is made
/// instead of when the program starts: libcurl and the TLS, LDAP and SSH
/// libraries it pulls in add some 15 ms to every start of the window, whose
/// first request comes only once the window is up.
struct CurlApi {
    decltype(&curl_global_init) global_init;
    decltype(&curl_version_info) version_info;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
};

/// The library, loaded and set up once (any thread), or why it could not be.
[[nodiscard]] const common::Expected<CurlApi, std::string>& curl_api();

}  // namespace sys
