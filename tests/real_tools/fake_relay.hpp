#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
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
/// How the relay answers a request for an answer (the model list and every
/// other path are unaffected).
enum class RelayState {
    answers,
    wrong_key,     ///< 401, the way relays refuse a key
    no_model,      ///< 404 "model does not exist"
    no_channel,    ///< 503 "no channel for this model"
    never_answers, ///< takes the request and says nothing until it is destroyed
};

class FakeRelay {
public:
    static constexpr const char* answer = "harbix relay says hi";

    explicit FakeRelay(RelayState state = RelayState::answers);
    /// A relay of its own: it lists `model` alone and every answer says `says`.
    FakeRelay(RelayState state, std::string says, std::string model);
    /// Releases requests held by `never_answers` before the server stops.
    ~FakeRelay();
    FakeRelay(const FakeRelay&) = delete;
    FakeRelay& operator=(const FakeRelay&) = delete;

    /// "http://127.0.0.1:PORT", without a trailing slash.
    [[nodiscard]] std::string root() const { return m_server.url(); }
    [[nodiscard]] std::vector<SeenRequest> seen() const;

    /// From now on answers `path` (such as "/v1/responses") with 404, as a
    /// relay that lacks that API does.
    void lack(std::string path);
    /// From now on serves the balance for any key the way relay software
    /// commonly does: GET /dashboard/billing/subscription (`hard_limit_usd`)
    /// and /dashboard/billing/usage (`total_usage` in cents).
    void publish_balance(double limit_usd, double used_usd);

private:
    void handle(const httplib::Request& request, httplib::Response& response);

    /// False for a request of another kind: the state decides its answer.
    bool answered_by_state(httplib::Response& response);

    RelayState m_state;
    std::string m_says;
    std::string m_model;
    testsupport::LocalServer m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_closing = false;
    std::vector<SeenRequest> m_seen;
    std::vector<std::string> m_lacking;
    std::optional<std::pair<double, double>> m_balance;
};

}  // namespace realtools
