#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "testsupport/local_server.hpp"

namespace realtools {

/// One request as the relay received it.
struct SeenRequest {
    std::string method;
    /// The path without the query.
    std::string path;
    /// Path and query as sent.
    std::string target;
    /// The key from "Authorization: Bearer …", else from "x-api-key"; empty without either.
    std::string key;
    /// "authorization", "x-api-key" or "" for none.
    std::string key_header;
    /// The body's "model", if it had one.
    std::string model;
    bool stream = false;
};

/// A relay on 127.0.0.1 that serves the standard paths of the two APIs the
/// tools speak and nothing else: GET /v1/models, POST /v1/messages (Anthropic
/// Messages), POST /v1/responses (OpenAI Responses) and POST
/// /v1/chat/completions, each streamed as server-sent events when the request
/// asks for it. Every answer carries `answer`, so a tool's printed reply shows
/// whether it came from here. Any other path or method gets 404. Every request
/// is recorded, the refused ones too.
class FakeRelay {
public:
    static constexpr const char* answer = "harbix relay says hi";

    FakeRelay();

    /// "http://127.0.0.1:PORT", without a trailing slash.
    [[nodiscard]] std::string root() const { return m_server.url(); }
    [[nodiscard]] std::vector<SeenRequest> seen() const;

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    testsupport::LocalServer m_server;
    mutable std::mutex m_mutex;
    std::vector<SeenRequest> m_seen;
};

}  // namespace realtools
