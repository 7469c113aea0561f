#include "sys/http.hpp"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>

#include "curl_api.hpp"
#include "sys/process.hpp"

namespace sys {
namespace {

/// The library, once a request has loaded it.
const CurlApi& curl() { return curl_api().value(); }

struct EasyDeleter {
    void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

/// The curl program names itself in every request; we make the same request.
const std::string& user_agent() {
    static const std::string agent = std::string("curl/") + curl().version_info(CURLVERSION_NOW)->version;
    return agent;
}

HttpResponse not_started(std::string description) {
    HttpResponse response;
    response.failure = HttpFailure{HttpFailure::Kind::not_started, CURLE_FAILED_INIT, std::move(description)};
    return response;
}

/// Where the write and progress callbacks put what they see.
struct Transfer {
    CURL* handle = nullptr;
    const HttpRequest* request = nullptr;
    std::string body;
    const ChunkSink* sink = nullptr;
    std::exception_ptr sink_error;
    std::uint64_t received = 0;
    bool too_large = false;
};

/// The Content-Length the server announced, if any.
std::optional<std::uint64_t> announced_length(CURL* handle) {
    curl_off_t total = -1;
    curl().easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    return total >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(total)) : std::nullopt;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer.sink != nullptr && transfer.request->sink_only_success) {
        long code = 0;
        curl().easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &code);
        if (code < 200 || code > 299) {
            return length;
        }
    }
    const auto& limit = transfer.request->max_body;
    if (limit && length > *limit - transfer.received) {
        // Past the limit: stop here, before the piece is kept anywhere.
        transfer.too_large = true;
        transfer.body.clear();
        transfer.body.shrink_to_fit();
        return 0;
    }
    const bool first = transfer.received == 0;
    transfer.received += length;
    if (transfer.sink != nullptr) {
        const auto known = announced_length(transfer.handle);
        try {
            // Anything but the full length makes libcurl stop with a write error.
            return (*transfer.sink)(std::string_view(data, length), known) ? length : 0;
        } catch (...) {
            transfer.sink_error = std::current_exception();
            return 0;
        }
    }
    if (transfer.request->keep_body) {
        if (first) {
            // Grow once to the announced size rather than by doubling: a
            // body near the limit then takes its own size, not twice that.
            if (const auto total = announced_length(transfer.handle); total && (!limit || *total <= *limit)) {
                transfer.body.reserve(static_cast<std::size_t>(*total));
            }
        }
        transfer.body.append(data, length);
    }
    return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(user);
    return transfer.request->cancel->load() ? 1 : 0;
}

bool has_line_break(const std::string& line) { return line.find_first_of("\r\n") != std::string::npos; }

/// Limits a request and its redirects to the given protocols: by name on
/// libcurl 7.85 and later, by the bit mask on older ones (macOS 11 and 12
/// ship 7.64 to 7.79). False when neither holds.
bool allow_protocols(CURL* h, const char* names, long mask) {
    const auto setopt = curl().easy_setopt;
    if (setopt(h, CURLOPT_PROTOCOLS_STR, names) == CURLE_OK) {
        return setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, names) == CURLE_OK;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return setopt(h, CURLOPT_PROTOCOLS, mask) == CURLE_OK && setopt(h, CURLOPT_REDIR_PROTOCOLS, mask) == CURLE_OK;
#pragma GCC diagnostic pop
}

HttpResponse perform(const HttpRequest& request, const ChunkSink* sink) {
    if (!curl_api()) {
        return not_started(curl_api().error());
    }
    for (const auto& line : request.headers) {
        if (has_line_break(line)) {
            // A header line that could smuggle in further lines never leaves us.
            HttpResponse response;
            response.failure = HttpFailure{HttpFailure::Kind::transfer, CURLE_BAD_FUNCTION_ARGUMENT,
                                           "a request header holds a line break"};
            return response;
        }
    }
    EasyHandle handle(curl().easy_init());
    if (!handle) {
        return not_started(error_text(ENOMEM));
    }
    HeaderList headers;
    for (const auto& line : request.headers) {
        curl_slist* grown = curl().slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            return not_started(error_text(ENOMEM));
        }
        (void)headers.release();
        headers.reset(grown);
    }

    Transfer transfer;
    transfer.handle = handle.get();
    transfer.request = &request;
    transfer.sink = sink;
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURL* h = handle.get();
    const auto setopt = curl().easy_setopt;
    setopt(h, CURLOPT_URL, request.url.c_str());
    // Worker threads must not get signals from the name resolver.
    setopt(h, CURLOPT_NOSIGNAL, 1L);
    setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    setopt(h, CURLOPT_USERAGENT, user_agent().c_str());
    setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Web addresses only: never a local file, a mail box or a directory
    // service, whatever the address says; https alone when asked. A request
    // that cannot be held to that is not made.
    const bool restricted = request.https_only ? allow_protocols(h, "https", CURLPROTO_HTTPS)
                                               : allow_protocols(h, "http,https", CURLPROTO_HTTP | CURLPROTO_HTTPS);
    if (!restricted) {
        return not_started("libcurl cannot limit the request to web addresses");
    }
    if (request.max_body) {
        // Refuses a body whose Content-Length is too large before it comes;
        // the write callback catches the ones that do not say.
        setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*request.max_body));
    }
    if (request.proxy) {
        setopt(h, CURLOPT_PROXY, request.proxy->c_str());
    }
    if (request.ca_file) {
        setopt(h, CURLOPT_CAINFO, request.ca_file->c_str());
        // The system's folder of authorities would be trusted beside the file.
        setopt(h, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    if (request.stall_limit) {
        setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit->count()));
    }
    if (headers) {
        setopt(h, CURLOPT_HTTPHEADER, headers.get());
    }
    if (request.post_body) {
        // The size first, so a body holding NUL bytes goes whole; the bytes
        // stay in `request` for the whole transfer.
        setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
        setopt(h, CURLOPT_POSTFIELDS, request.post_body->data());
    }
    setopt(h, CURLOPT_WRITEFUNCTION, on_write);
    setopt(h, CURLOPT_WRITEDATA, &transfer);
    if (request.cancel != nullptr) {
        setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        setopt(h, CURLOPT_XFERINFODATA, &transfer);
        setopt(h, CURLOPT_NOPROGRESS, 0L);
    }

    const CURLcode result = curl().easy_perform(h);

    HttpResponse response;
    long code = 0;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char status[8];
    std::snprintf(status, sizeof status, "%03ld", code % 1000);
    response.status = status;
    response.body = std::move(transfer.body);
    if (result != CURLE_OK) {
        std::string description = error_buffer[0] != '\0' ? error_buffer : curl().easy_strerror(result);
        const bool too_large = transfer.too_large || result == CURLE_FILESIZE_EXCEEDED;
        response.failure = HttpFailure{too_large ? HttpFailure::Kind::too_large : HttpFailure::Kind::transfer,
                                       static_cast<int>(result), std::move(description)};
        if (too_large) {
            response.body.clear();
        }
    }
    if (transfer.sink_error) {
        std::rethrow_exception(transfer.sink_error);
    }
    return response;
}

}  // namespace

HttpResponse http_get(const HttpRequest& request) { return perform(request, nullptr); }

HttpResponse http_download(const HttpRequest& request, const ChunkSink& sink) { return perform(request, &sink); }

}  // namespace sys
