#include "install/mirror_check.hpp"

#include "sys/http.hpp"

namespace app {

bool mirror_serves(const std::string& url, std::chrono::milliseconds limit) {
    sys::HttpRequest request;
    request.url = url;
    request.time_limit = limit;
    request.headers = {"Range: bytes=0-0"};
    request.sink_only_success = true;
    bool got_byte = false;
    // A server that ignores the range sends the whole file: the first piece is enough.
    const auto response = sys::http_download(request, [&](std::string_view piece, std::optional<std::uint64_t>) {
        got_byte = got_byte || !piece.empty();
        return !got_byte;
    });
    const char status = response.status.empty() ? '0' : response.status.front();
    if (status == '3') return true;
    return status == '2' && (got_byte || response.completed());
}

}  // namespace app
