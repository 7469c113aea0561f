#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

/// One GET request, or a POST when it carries a body. It is made the way the curl program makes it: no redirect
/// followed, no failure on an HTTP error status, and, unless an explicit proxy
/// is given, the proxy environment variables ("http_proxy", "HTTPS_PROXY",
/// "ALL_PROXY", "NO_PROXY" and their other spellings) read exactly as curl reads them.
struct HttpRequest {
    std::string url;
    /// Limit on the whole operation, like curl's "--max-time".
    std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
    /// An explicit proxy such as "http://127.0.0.1:7890" or "socks5://127.0.0.1:1080";
    /// its scheme picks the kind. "NO_PROXY" still applies, as with curl's "-x".
    std::optional<std::string> proxy;
    /// Extra header lines ("Name: value"). A line holding a carriage return or
    /// line feed is refused: the request is not sent.
    std::vector<std::string> headers;
    /// When given, the request is a POST of these bytes (the caller names
    /// their type among `headers`).
    std::optional<std::string> post_body;
    /// False throws the body away as it arrives (curl's "-o /dev/null").
    bool keep_body = true;
    /// When given and it turns true, the transfer stops soon after.
    const std::atomic<bool>* cancel = nullptr;
    /// Only "https" may be spoken: any other scheme in `url` (or in a
    /// redirect, though none is followed) fails without a connection.
    bool https_only = false;
    /// A PEM file of certificate authorities to trust instead of the system's.
    std::optional<std::string> ca_file;
    /// When set, a transfer that moves less than one byte per second for this
    /// long fails, like curl's "--speed-limit 1 --speed-time N".
    std::optional<std::chrono::seconds> stall_limit;
    /// For `http_download`: only the body of a 2xx answer goes to the sink;
    /// the body of any other answer (an error page, a redirect) is dropped.
    bool sink_only_success = false;
    /// When given, a body longer than this many bytes stops the transfer: at
    /// once when the Content-Length header announces it, else as soon as that
    /// many bytes have arrived. Nothing of such a body is kept.
    std::optional<std::uint64_t> max_body;
};

/// Why a request did not complete: where the curl program would end with a
/// non-zero exit status.
struct HttpFailure {
    enum class Kind {
        /// The client could not be set up; nothing was sent.
        not_started,
        /// The transfer failed or stopped (connection, name, time limit, ...).
        transfer,
        /// The body was longer than the request's `max_body`.
        too_large,
    };
    Kind kind = Kind::transfer;
    /// libcurl's result code, which is also the curl program's exit status.
    int code = 0;
    /// English description of the failure.
    std::string description;
};

/// What came back.
struct HttpResponse {
    /// The status code as three digits; "000" when no answer arrived.
    std::string status = "000";
    /// The whole body, when the request kept it.
    std::string body;
    /// Set when the request did not complete.
    std::optional<HttpFailure> failure;

    [[nodiscard]] bool completed() const { return !failure.has_value(); }
};

/// Makes the request and blocks until it has completed, failed or run out of
/// time. Never throws for network failures; they come back in `failure`.
[[nodiscard]] HttpResponse http_get(const HttpRequest& request);

/// Takes each piece of a streamed body with the size of the whole body from
/// the Content-Length header, or nothing when the server sent none. Returning
/// false stops the transfer.
using ChunkSink = std::function<bool(std::string_view piece, std::optional<std::uint64_t> total)>;

/// Like `http_get`, but the body goes piece by piece to `sink` and is not kept.
/// `max_body` still applies.
/// A sink that returns false or throws ends the transfer; an exception is
/// passed on to the caller once the transfer has been torn down.
[[nodiscard]] HttpResponse http_download(const HttpRequest& request, const ChunkSink& sink);

}  // namespace sys
