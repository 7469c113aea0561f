/*
 * Serves canned replies over HTTP in three JSON dialects, so client code can be run against a
 * relay whose behaviour is fixed in advance. All routes lead to FakeRelay::handle, which notes the
 * request, takes a snapshot of the shared settings and then picks one answer. For the three chat
 * endpoints the RelayState may refuse or stall first; otherwise a builder function writes either
 * one JSON body or a list of server-sent events that stream() delivers. The recorded requests,
 * lacking paths, balance and closing flag are shared between server threads and the caller, so
 * they are read and written under m_mutex.
 */
#include "fake_relay.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

namespace realtools {
namespace {

using nlohmann::json;

// Fixed counts reported by all three dialects, whatever the text is; the totals are computed from
// them, here 12 + 5 = 17.
constexpr int input_tokens = 12;
constexpr int output_tokens = 5;

// The blank line ends the event. dump() without an indent escapes line breaks inside strings, so
// the payload stays on a single data line and cannot end the event early.
std::string event(const std::string& name, const json& data) {
    return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

// Chat completions chunks carry no event name, so they are framed with the data line alone.
std::string data_only(const json& data) { return "data: " + data.dump() + "\n\n"; }

/// Sends the events one write at a time, as a real relay streams them.
void stream(httplib::Response& response, std::vector<std::string> events) {
    // The provider runs after the handler has returned, so the events need an owner that outlives
    // this call. The shared pointer also keeps the lambda cheap to copy.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(events));
    response.set_header("Cache-Control", "no-cache");
    // The offset argument is ignored because one call of the provider writes the whole list.
    response.set_chunked_content_provider("text/event-stream", [shared](std::size_t, httplib::DataSink& sink) {
        for (const auto& text : *shared) {
            if (!sink.write(text.data(), text.size())) {
                // A failed write means the client can no longer be reached; returning false ends
                // the transfer without trying the remaining events.
                return false;
            }
        }
        // Marks the end of the chunked body. Without it the provider would be called again and
        // send the same events from the start.
        sink.done();
        return true;
    });
}

// The list holds a single model, which is why first_id and last_id are the same and has_more is
// false.
json models_list(const std::string& offered) {
    // One list both kinds of client read: OpenAI's members and Anthropic's.
    return {{"object", "list"},
            {"data",
             json::array({{{"id", offered},
                           {"object", "model"},
                           {"type", "model"},
                           {"display_name", offered},
                           {"created", 1767225600},
                           {"created_at", "2026-01-01T00:00:00Z"},
                           {"owned_by", "relay"}}})},
            {"has_more", false},
            {"first_id", offered},
            {"last_id", offered}};
}

void anthropic_messages(const std::string& model, const std::string& says, bool streamed, httplib::Response& response) {
    // The unstreamed reply is the finished message; the streamed one below has to add up to the
    // same text, stop reason and final output count.
    if (!streamed) {
        response.set_content(json{{"id", "msg_harbix"},
                                  {"type", "message"},
                                  {"role", "assistant"},
                                  {"model", model},
                                  {"content", json::array({{{"type", "text"}, {"text", says}}})},
                                  {"stop_reason", "end_turn"},
                                  {"stop_sequence", nullptr},
                                  {"usage", {{"input_tokens", input_tokens}, {"output_tokens", output_tokens}}}}
                                 .dump(),
                             "application/json");
        return;
    }
    // The order matters to a client that assembles the message: start with empty content, open
    // block 0, add text, close the block, then give the stop reason. message_start reports 1
    // output token and message_delta the final 5. The whole text travels in one delta.
    stream(response,
           {event("message_start", {{"type", "message_start"},
                                    {"message",
                                     {{"id", "msg_harbix"},
                                      {"type", "message"},
                                      {"role", "assistant"},
                                      {"model", model},
                                      {"content", json::array()},
                                      {"stop_reason", nullptr},
                                      {"stop_sequence", nullptr},
                                      {"usage", {{"input_tokens", input_tokens}, {"output_tokens", 1}}}}}}),
            event("content_block_start",
                  {{"type", "content_block_start"}, {"index", 0}, {"content_block", {{"type", "text"}, {"text", ""}}}}),
            event("ping", {{"type", "ping"}}),
            event("content_block_delta", {{"type", "content_block_delta"},
                                          {"index", 0},
                                          {"delta", {{"type", "text_delta"}, {"text", says}}}}),
            event("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}}),
            event("message_delta", {{"type", "message_delta"},
                                    {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                    {"usage", {{"output_tokens", output_tokens}}}}),
            event("message_stop", {{"type", "message_stop"}})});
}

void openai_responses(const std::string& model, const std::string& says, bool streamed, httplib::Response& response) {
    // Built once and used in the finished message and in the content_part.done event, so both show
    // the same text.
    const json text_part = {{"type", "output_text"}, {"text", says}, {"annotations", json::array()}};
    const json message = {{"id", "msg_harbix"},
                          {"type", "message"},
                          {"status", "completed"},
                          {"role", "assistant"},
                          {"content", json::array({text_part})}};
    const json usage = {{"input_tokens", input_tokens},
                        {"input_tokens_details", {{"cached_tokens", 0}}},
                        {"output_tokens", output_tokens},
                        {"output_tokens_details", {{"reasoning_tokens", 0}}},
                        {"total_tokens", input_tokens + output_tokens}};
    // The complete response object serves as the plain body and as the payload of
    // response.completed, which keeps the streamed and unstreamed results equal.
    const json done = {{"id", "resp_harbix"}, {"object", "response"}, {"created_at", 1767225600},
                       {"status", "completed"}, {"model", model},      {"output", json::array({message})},
                       {"usage", usage}};
    if (!streamed) {
        response.set_content(done.dump(), "application/json");
        return;
    }
    // The opening events show the same response before any work: same id and model, but in
    // progress, with no output and a null usage.
    json started = done;
    started["status"] = "in_progress";
    started["output"] = json::array();
    started["usage"] = nullptr;
    json open_message = message;
    open_message["status"] = "in_progress";
    open_message["content"] = json::array();
    // Counts up by one per event. The braced list passed to stream() is evaluated left to right,
    // so the nine events get 0 to 8 in the order written; building them as ordinary function
    // arguments would not guarantee that.
    int sequence = 0;
    // Puts the type into the payload as well as the event line, so the two cannot differ.
    auto next = [&](const std::string& type, json data) {
        data["type"] = type;
        data["sequence_number"] = sequence++;
        return event(type, data);
    };
    // Adds the position fields shared by the four events that concern the text part. They must
    // name the same item id as the message above.
    auto at = [](json more) {
        more.update(json{{"item_id", "msg_harbix"}, {"output_index", 0}, {"content_index", 0}});
        return more;
    };
    stream(response,
           {next("response.created", {{"response", started}}),
            next("response.in_progress", {{"response", started}}),
            next("response.output_item.added", {{"output_index", 0}, {"item", open_message}}),
            next("response.content_part.added",
                 at({{"part", {{"type", "output_text"}, {"text", ""}, {"annotations", json::array()}}}})),
            next("response.output_text.delta", at({{"delta", says}})),
            next("response.output_text.done", at({{"text", says}})),
            next("response.content_part.done", at({{"part", text_part}})),
            next("response.output_item.done", {{"output_index", 0}, {"item", message}}),
            next("response.completed", {{"response", done}})});
}

void chat_completions(const std::string& model, const std::string& says, bool streamed, httplib::Response& response) {
    const json usage = {{"prompt_tokens", input_tokens},
                        {"completion_tokens", output_tokens},
                        {"total_tokens", input_tokens + output_tokens}};
    if (!streamed) {
        response.set_content(
            json{{"id", "chatcmpl-harbix"},
                 {"object", "chat.completion"},
                 {"created", 1767225600},
                 {"model", model},
                 {"choices", json::array({{{"index", 0},
                                           {"message", {{"role", "assistant"}, {"content", says}}},
                                           {"finish_reason", "stop"}}})},
                 {"usage", usage}}
                .dump(),
            "application/json");
        return;
    }
    // Wraps one choice in the envelope common to all chunks. Members of extra land at the top
    // level beside choices; its default is an empty object because update() rejects a null value.
    auto chunk = [&](json choice, const json& extra = json::object()) {
        json data = {{"id", "chatcmpl-harbix"},
                     {"object", "chat.completion.chunk"},
                     {"created", 1767225600},
                     {"model", model},
                     {"choices", json::array({std::move(choice)})}};
        data.update(extra);
        return data_only(data);
    };
    // The role comes first with empty content, then the whole text, then an empty delta with the
    // finish reason and the usage. The closing [DONE] marker is not JSON, so it is written as a
    // literal instead of going through data_only.
    stream(response,
           {chunk({{"index", 0}, {"delta", {{"role", "assistant"}, {"content", ""}}}, {"finish_reason", nullptr}}),
            chunk({{"index", 0}, {"delta", {{"content", says}}}, {"finish_reason", nullptr}}),
            chunk({{"index", 0}, {"delta", json::object()}, {"finish_reason", "stop"}}, {{"usage", usage}}),
            "data: [DONE]\n\n"});
}

void not_found(httplib::Response& response) {
    response.status = 404;
    response.set_content(R"({"error":{"type":"not_found_error","message":"Not Found"}})", "application/json");
}

}  // namespace

// The refusal texts in answered_by_state contain this model name as literals, so changing it here
// calls for the same change there.
FakeRelay::FakeRelay(RelayState state) : FakeRelay(state, answer, "harbix-relay-model") {}

FakeRelay::FakeRelay(RelayState state, std::string says, std::string model)
    : m_state(state), m_says(std::move(says)), m_model(std::move(model)) {
    // The handler keeps a pointer to this object, so the relay must stay at the same address for
    // as long as the server can call it.
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    auto& http = m_server.http();
    // The catch-all pattern brings unknown paths to handle() too, so they are recorded and get the
    // relay's own 404 body.
    http.Get(".*", handler);
    http.Post(".*", handler);
    http.Put(".*", handler);
    http.Patch(".*", handler);
    http.Delete(".*", handler);
    http.Options(".*", handler);
}

FakeRelay::~FakeRelay() {
    {
        // Setting the flag under the mutex closes the gap between a waiter testing it and going to
        // sleep; otherwise the wake-up could be missed. This body runs before the members are
        // destroyed, so stalled handlers are released first.
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    // Several requests may be stalled at once, one per server thread, so all of them are woken.
    m_released.notify_all();
}

// Returns true when the response has been filled in here and the caller must not write another,
// false when the normal answer should follow. In the stalling state it blocks the calling server
// thread.
bool FakeRelay::answered_by_state(httplib::Response& response) {
    auto refuse = [&](int status, const char* message, const char* code) {
        response.status = status;
        // The error shape of the common relay software, in its own words.
        response.set_content(
            json{{"error", {{"message", message}, {"type", "new_api_error"}, {"code", code}}}}.dump(),
            "application/json");
    };
    switch (m_state) {
        case RelayState::answers: return false;
        case RelayState::wrong_key: refuse(401, "无效的令牌 (request id: harbix)", "invalid_api_key"); return true;
        case RelayState::no_model:
            refuse(404, "The model `harbix-relay-model` does not exist or you do not have access to it.", "model_not_found");
            return true;
        case RelayState::no_channel:
            refuse(503, "当前分组 default 下对于模型 harbix-relay-model 无可用渠道 (request id: harbix)", "model_not_found");
            return true;
        case RelayState::never_answers: break;
    }
    std::unique_lock lock(m_mutex);
    // Waiting gives up the mutex, so other requests and seen() carry on meanwhile. The predicate
    // guards against spurious wake-ups and returns at once if closing has already begun. After ten
    // minutes the wait ends anyway, with the same 503.
    m_released.wait_for(lock, std::chrono::minutes(10), [this] { return m_closing; });
    refuse(503, "closing", "closing");
    return true;
}

// Matches the exact path without a query, for any method, and applies to requests handled after
// the call.
void FakeRelay::lack(std::string path) {
    std::lock_guard lock(m_mutex);
    m_lacking.push_back(std::move(path));
}

// Both figures are replaced together under the lock, so a request never sees a new limit with an
// old usage. While no balance is set, the two billing paths end in a 404.
void FakeRelay::publish_balance(double limit_usd, double used_usd) {
    std::lock_guard lock(m_mutex);
    m_balance = {limit_usd, used_usd};
}

// Hands out a copy, because server threads may append to the list while the caller reads it.
std::vector<SeenRequest> FakeRelay::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

void FakeRelay::handle(const httplib::Request& request, httplib::Response& response) {
    SeenRequest seen;
    seen.method = request.method;
    seen.path = request.path;
    // Keeps the query string that path leaves out: for /v1/models?limit=5 the path is /v1/models.
    seen.target = request.target;
    const std::string authorization = request.get_header_value("Authorization");
    // The prefix is seven characters long, so "Bearer abc" yields "abc". A bearer token wins when
    // both headers are sent; an Authorization header of another scheme falls through to x-api-key.
    if (authorization.rfind("Bearer ", 0) == 0) {
        seen.key = authorization.substr(7);
        seen.key_header = "authorization";
    } else if (request.has_header("x-api-key")) {
        seen.key = request.get_header_value("x-api-key");
        seen.key_header = "x-api-key";
    }
    // With exceptions turned off, malformed or empty input gives a discarded value that is not an
    // object, so the request is still recorded and can be refused further down.
    const json body = json::parse(request.body, nullptr, false);
    if (body.is_object()) {
        // A missing or non-string model leaves the field at its default instead of throwing, and
        // the same goes for a non-boolean stream flag.
        if (const auto model = body.find("model"); model != body.end() && model->is_string()) {
            seen.model = model->get<std::string>();
        }
        if (const auto flag = body.find("stream"); flag != body.end() && flag->is_boolean()) {
            seen.stream = flag->get<bool>();
        }
    }
    bool lacking = false;
    std::optional<std::pair<double, double>> balance;
    {
        // The request is recorded before any answer is chosen, so refused and stalled ones show up
        // in seen() too. The lock must end with this block: answered_by_state locks the same mutex
        // on this thread.
        std::lock_guard lock(m_mutex);
        m_seen.push_back(seen);
        lacking = std::find(m_lacking.begin(), m_lacking.end(), request.path) != m_lacking.end();
        balance = m_balance;
    }

    if (lacking) {
        // Tested ahead of the other branches, so a path given to lack() is missing even if it is
        // /v1/models or a billing path.
        not_found(response);
    } else if (balance && request.method == "GET" && request.path == "/dashboard/billing/subscription") {
        response.set_content(json{{"object", "billing_subscription"},
                                  {"has_payment_method", true},
                                  {"soft_limit_usd", balance->first},
                                  {"hard_limit_usd", balance->first},
                                  {"system_hard_limit_usd", balance->first},
                                  {"access_until", 0}}
                                 .dump(),
                             "application/json");
    } else if (balance && request.method == "GET" && request.path == "/dashboard/billing/usage") {
        // Usage is reported in hundredths of a dollar while the limits above are in dollars: 12.5
        // used becomes 1250.
        response.set_content(json{{"object", "list"}, {"total_usage", balance->second * 100}}.dump(), "application/json");
    } else if (request.method == "GET" && request.path == "/v1/models") {
        // Answered without consulting the state, so the model list works even when the chat
        // endpoints refuse or stall.
        response.set_content(models_list(m_model).dump(), "application/json");
    } else if (request.method != "POST") {
        not_found(response);
    } else if (!body.is_object() && (request.path == "/v1/messages" || request.path == "/v1/responses" ||
                                     request.path == "/v1/chat/completions")) {
        // Comes before the state check, so a body that is not an object gets this 400 at once,
        // even from a relay that would otherwise refuse the key or never answer.
        response.status = 400;
        response.set_content(R"({"error":{"type":"invalid_request_error","message":"body is not a JSON object"}})",
                             "application/json");
    } else if ((request.path == "/v1/messages" || request.path == "/v1/responses" ||
                request.path == "/v1/chat/completions") &&
               answered_by_state(response)) {
        // the state answered
    } else if (request.path == "/v1/messages") {
        // Echoes the model the client asked for, not m_model, which is used just for the model
        // list.
        anthropic_messages(seen.model, m_says, seen.stream, response);
    } else if (request.path == "/v1/responses") {
        openai_responses(seen.model, m_says, seen.stream, response);
    } else if (request.path == "/v1/chat/completions") {
        chat_completions(seen.model, m_says, seen.stream, response);
    } else {
        not_found(response);
    }
}

}  // namespace realtools
