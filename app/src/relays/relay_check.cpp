/*
 * Finds out whether a relay can serve the supported tools with a given key. The check settles the
 * address and key, fetches the model list, picks a model, and then runs one small streamed request
 * per distinct API beside a balance query, all within one deadline. Each stream is followed only
 * until its first decisive event, and that event, the transfer's failure or the HTTP status
 * decides the outcome. Tools that use the same API share one probe but get a sentence each. A
 * failed balance query leaves its field empty and does not fail the check.
 */
#include "relays/relay_check.hpp"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <future>

#include "common/utf8.hpp"
#include "engine/relay_address.hpp"
#include "sys/http.hpp"

namespace app::relays {
namespace {

using Clock = std::chrono::steady_clock;

/// An answer to a probe is read this far at most: a stream is stopped at
/// its first token, an error is a small object.
constexpr std::uint64_t probe_answer_bytes = 1 << 20;
/// What is kept of an answer to judge an error by.
constexpr std::size_t error_kept = 64 * 1024;
// Applies to each of the two balance answers separately.
constexpr std::uint64_t balance_answer_bytes = 64 * 1024;
/// One line of a stream at most; a longer one is skipped.
constexpr std::size_t longest_line = 256 * 1024;
/// curl's code for a transfer that ran out of time.
constexpr int timed_out = 28;

// Sent to every API alike. The reply is not compared with it: any token counts as an answer.
constexpr std::string_view prompt = "Reply with the single word: ok";

// Folds ASCII letters only, so the bytes of Chinese text pass unchanged and can still be searched
// for.
std::string lower(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return result;
}

// Only the text is folded, so the words must be given in lower case; one with a capital letter
// could never match.
bool mentions(std::string_view text, std::initializer_list<std::string_view> words) {
    const std::string folded = lower(text);
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

std::string_view api_label(Api api) {
    switch (api) {
        case Api::messages: return "Anthropic Messages";
        case Api::responses: return "Responses";
        case Api::chat_completions: return "Chat Completions";
    }
    return "";
}

// Appended straight to the root, hence the leading slash. A change here goes together with
// request_body, read_event and answered_whole, which rely on the same API's format.
std::string_view api_path(Api api) {
    switch (api) {
        case Api::messages: return "/v1/messages";
        case Api::responses: return "/v1/responses";
        case Api::chat_completions: return "/v1/chat/completions";
    }
    return "";
}

std::string request_body(Api api, const std::string& model) {
    const Json message = {{"role", "user"}, {"content", prompt}};
    switch (api) {
        case Api::messages:
            // The Messages API requires `max_tokens`; the other two requests go without a cap, and
            // their streams are cut at the first token anyway.
            return Json{{"model", model}, {"max_tokens", 16}, {"stream", true}, {"messages", Json::array({message})}}
                .dump();
        case Api::responses: return Json{{"model", model}, {"input", prompt}, {"stream", true}}.dump();
        case Api::chat_completions:
            return Json{{"model", model}, {"stream", true}, {"messages", Json::array({message})}}.dump();
    }
    return "";
}

std::vector<std::string> request_headers(Api api, std::string_view key) {
    std::vector<std::string> headers{"Content-Type: application/json", "Accept: text/event-stream",
                                     "Authorization: Bearer " + std::string(key)};
    if (api == Api::messages) {
        // Claude Code's own way; relays take either header.
        headers.push_back("x-api-key: " + std::string(key));
        // The Messages API expects a version header with every request.
        headers.push_back("anthropic-version: 2023-06-01");
    }
    return headers;
}

/// What a stream's events say so far.
enum class StreamState { open, token, ended, error };

// A chat stream may open with a delta whose content is null or "", which must not count as the
// first token.
bool non_empty_text(const Json& object, const char* member) {
    const auto found = object.find(member);
    return found != object.end() && found->is_string() && !found->get_ref<const std::string&>().empty();
}

/// Reads one `data:` payload of a stream.
StreamState read_event(Api api, std::string_view data, std::string& error_text) {
    // "[DONE]" is not JSON, so it has to be recognised before parsing. The trim takes off the
    // space that usually follows "data:".
    if (api == Api::chat_completions && common::utf8::trim(data) == "[DONE]") return StreamState::ended;
    auto event = parse_bounded(data);
    // A payload that is no JSON object decides nothing; the stream is read on.
    if (!event || !event->is_object()) return StreamState::open;
    // Tested before the event type and for every API. An "error": null, as in an ordinary event,
    // does not count.
    if (const auto error = event->find("error"); error != event->end() && !error->is_null()) {
        error_text = error->dump();
        return StreamState::error;
    }
    const std::string type = event->value("type", std::string());
    switch (api) {
        case Api::messages:
            if (type == "content_block_delta") return StreamState::token;
            if (type == "message_stop") return StreamState::ended;
            return StreamState::open;
        case Api::responses:
            // The suffix takes in text and reasoning deltas alike, for example
            // "response.output_text.delta".
            if (type.ends_with(".delta")) return StreamState::token;
            if (type == "response.completed" || type == "response.incomplete") return StreamState::ended;
            if (type == "response.failed") {
                // The whole event is kept, because judge_error searches for words and finds them
                // however deeply they are nested.
                error_text = event->dump();
                return StreamState::error;
            }
            return StreamState::open;
        case Api::chat_completions: {
            const auto choices = event->find("choices");
            if (choices == event->end() || !choices->is_array()) return StreamState::open;
            for (const auto& choice : *choices) {
                if (!choice.is_object()) continue;
                const auto delta = choice.find("delta");
                // Text is looked for before the finish reason, so a choice that brings both in one
                // event counts as a token. Reasoning text counts too, as it shows that the model
                // has begun to answer.
                if (delta != choice.end() && delta->is_object() &&
                    (non_empty_text(*delta, "content") || non_empty_text(*delta, "reasoning_content") ||
                     non_empty_text(*delta, "reasoning"))) {
                    return StreamState::token;
                }
                // A null finish reason means the choice goes on, so only a string ends it.
                if (const auto finish = choice.find("finish_reason"); finish != choice.end() && finish->is_string()) {
                    return StreamState::ended;
                }
            }
            return StreamState::open;
        }
    }
    return StreamState::open;
}

/// Follows a streamed answer line by line until its first token.
class StreamWatch {
public:
    explicit StreamWatch(Api api) : m_api(api) {}

    /// False once the stream has told what it had to: the transfer stops.
    bool take(std::string_view piece) {
        // Fills up to exactly 65536 bytes: with 65500 kept, a piece of 100 bytes adds its first
        // 36. This copy serves answers that turn out not to be streams.
        if (m_kept.size() < error_kept) m_kept.append(piece.substr(0, error_kept - m_kept.size()));
        // Pieces may break a line anywhere, so "da" and then "ta: {}" with a newline are joined in
        // `m_line` across two calls.
        for (const char c : piece) {
            if (c != '\n') {
                // What exceeds the limit is dropped, so the cut JSON no longer parses and
                // read_event passes over the line.
                if (m_line.size() < longest_line) m_line += c;
                continue;
            }
            // A line is judged only when its newline arrives. An unstreamed answer without one is
            // left to `kept()`.
            if (!line(m_line)) return false;
            m_line.clear();
        }
        return true;
    }

    [[nodiscard]] StreamState state() const { return m_state; }
    [[nodiscard]] std::optional<Clock::time_point> token_time() const { return m_token_time; }
    [[nodiscard]] const std::string& kept() const { return m_kept; }
    [[nodiscard]] const std::string& error_text() const { return m_error; }

private:
    bool line(std::string_view text) {
        // Lines may end in CR LF. Blank lines and other fields such as "event:" are passed over by
        // the next test.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (!text.starts_with("data:")) return true;
        text.remove_prefix(5);
        const StreamState state = read_event(m_api, text, m_error);
        if (state == StreamState::open) return true;
        m_state = state;
        // Taken inside the transfer, so that the time needed to close the connection is not
        // counted.
        if (state == StreamState::token) m_token_time = Clock::now();
        return false;
    }

    Api m_api;
    StreamState m_state = StreamState::open;
    // Set exactly when the state becomes `token`; probe dereferences it on that condition.
    std::optional<Clock::time_point> m_token_time;
    std::string m_line;
    std::string m_kept;
    std::string m_error;
};

/// Whether an error's words say the model is what is missing.
bool about_the_model(std::string_view text, const std::string& model) {
    // These phrases are enough by themselves. Otherwise the text must both name a model and say
    // that something is missing or not allowed.
    if (mentions(text, {"model_not_found", "无可用渠道", "no available channel"})) return true;
    // The model's own name is searched for as written, letter case included. An empty name is left
    // out, since it would be found in any text.
    const bool names_model = mentions(text, {"model"}) || (!model.empty() && text.find(model) != std::string_view::npos);
    return names_model && mentions(text, {"not found", "not exist", "does not exist", "not supported", "不存在",
                                          "不支持该模型", "无权访问", "unknown model", "invalid model"});
}

/// Judges an answer that brought no token.
ProbeOutcome judge_error(int status, std::string_view text, const std::string& model) {
    // The order decides between overlapping signs. Status 401 and words about the key come first,
    // then words about the model, and only then 403 and 404. So a 404 saying "model not found"
    // gives no_model, while a 404 with an empty text gives no_api.
    if (status == 401 || mentions(text, {"invalid_api_key", "authentication_error", "无效的令牌", "invalid api key",
                                         "incorrect api key"})) {
        return ProbeOutcome::key_refused;
    }
    if (about_the_model(text, model)) return ProbeOutcome::no_model;
    if (status == 403) return ProbeOutcome::key_refused;
    // The words count under other statuses too, so a 500 that mentions "insufficient_quota" is
    // still reported as quota.
    if (status == 402 || status == 429 || mentions(text, {"insufficient_quota", "quota", "余额不足", "额度"})) {
        return ProbeOutcome::quota;
    }
    if (status == 404 || status == 405 || status == 501 ||
        mentions(text, {"invalid url", "not implemented", "unsupported endpoint", "no route"})) {
        return ProbeOutcome::no_api;
    }
    return ProbeOutcome::failed;
}

/// Whether `body` is a whole, unstreamed answer of `api`.
bool answered_whole(Api api, std::string_view body) {
    auto answer = parse_bounded(body);
    if (!answer || !answer->is_object()) return false;
    // Each API puts its result in an array under a different name; an empty array is no answer.
    const char* member = api == Api::messages ? "content" : api == Api::responses ? "output" : "choices";
    const auto found = answer->find(member);
    return found != answer->end() && found->is_array() && !found->empty();
}

struct Probe {
    ProbeOutcome outcome = ProbeOutcome::failed;
    // Measured from just before the request, so connecting is included. Stays empty unless the
    // relay answered with a token or a whole answer.
    std::optional<long long> first_token_ms;
    // Three zeros stand for no HTTP status received.
    std::string status = "000";
};

Probe probe(Api api, const std::string& root, std::string_view key, const std::string& model,
            std::chrono::milliseconds limit) {
    sys::HttpRequest request;
    request.url = root + std::string(api_path(api));
    request.time_limit = limit;
    request.headers = request_headers(api, key);
    request.post_body = request_body(api, model);
    request.max_body = probe_answer_bytes;
    StreamWatch watch(api);
    const auto started = Clock::now();
    const auto response = sys::http_download(request, [&](std::string_view piece, std::optional<std::uint64_t>) {
        return watch.take(piece);
    });
    Probe result;
    result.status = response.status;
    // "000" becomes 0, which lies outside the success range tested below.
    const int status = std::atoi(response.status.c_str());
    // The stream's findings come before the transfer's failure, because a decisive event makes the
    // watch stop the transfer on purpose.
    if (watch.state() == StreamState::token) {
        result.outcome = ProbeOutcome::works;
        result.first_token_ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(*watch.token_time() - started).count();
        return result;
    }
    if (watch.state() == StreamState::error) {
        // An error event can arrive under status 200, in which case its words alone decide:
        // "model_not_found" still gives no_model.
        result.outcome = judge_error(status, watch.error_text(), model);
        return result;
    }
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        result.outcome = ProbeOutcome::failed;
        return result;
    }
    // Tested before the missing status, so a time-out while connecting counts as too slow rather
    // than unreachable. It also covers a relay that sent headers but no token in time.
    if (response.failure && response.failure->code == timed_out) {
        result.outcome = ProbeOutcome::too_slow;
        return result;
    }
    if (response.status == "000") {
        result.outcome = ProbeOutcome::unreachable;
        return result;
    }
    // Other transfer failures are not judged by themselves from here on; the status and the bytes
    // kept decide.
    if (status >= 200 && status < 300) {
        if (watch.state() == StreamState::ended) {
            // Answered, and ended, with no text: it serves the API all the same.
            result.outcome = ProbeOutcome::works;
            return result;
        }
        // A whole answer where a stream was asked for still serves the API.
        if (answered_whole(api, watch.kept())) {
            result.outcome = ProbeOutcome::works;
            // With no stream there is no first token to time, so this is the time the whole answer
            // took.
            result.first_token_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
            return result;
        }
        // A page (the relay's own site answering every path) is not the API.
        const std::string_view body = common::utf8::trim(watch.kept());
        // A body starting "<!doctype html>" gives no_api; plain text such as "hello" gives
        // unreadable.
        result.outcome = body.starts_with("<") ? ProbeOutcome::no_api : ProbeOutcome::unreadable;
        return result;
    }
    result.outcome = judge_error(status, watch.kept(), model);
    return result;
}

// `limit` must be the limit the probe really ran with, as the too-slow sentence quotes it in whole
// seconds, rounded down: 4500 ms reads as 4.
std::string verdict_text(engine::Tool tool, Api api, const Probe& probe, const std::string& model,
                         std::chrono::milliseconds limit) {
    const std::string name(engine::display_name(tool));
    switch (probe.outcome) {
        case ProbeOutcome::works: return "这个中转站可以给 " + name + " 用";
        case ProbeOutcome::no_api: return "这个中转站不支持 " + name + " 需要的 " + std::string(api_label(api)) + " 接口";
        case ProbeOutcome::key_refused: return "中转站不认这个密钥,请检查密钥是否填对、是否已经失效";
        case ProbeOutcome::no_model: return "这个中转站没有 " + name + " 要用的模型 " + model + ",请换一个模型";
        case ProbeOutcome::too_slow:
            return "这个中转站 " + std::to_string(limit.count() / 1000) + " 秒内没有开始回答 " + name +
                   " 的请求,太慢或者卡住了";
        case ProbeOutcome::unreachable: return "连不上这个中转站,请检查网络或关掉 VPN 再试";
        case ProbeOutcome::quota: return "中转站说额度不够或请求太多,请检查余额后再试";
        case ProbeOutcome::failed:
            // The one sentence that shows the HTTP status, since no more exact cause was
            // recognised.
            return "中转站回答 " + name + " 的请求时出错(HTTP " + probe.status + "),暂时用不了";
        case ProbeOutcome::unreadable: return "中转站给 " + name + " 的回答看不懂,它可能不是标准的接口";
    }
    return "";
}

/// A finite, non-negative number member.
std::optional<double> amount(const Json& object, const char* member) {
    const auto found = object.find(member);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    // A negative limit or usage makes no sense as an amount, so it counts as absent and the whole
    // balance is given up.
    if (!std::isfinite(value) || value < 0) return std::nullopt;
    return value;
}

// Any failure gives nothing, without a reason, because the balance is an extra that the check can
// do without.
std::optional<Json> small_json_answer(const std::string& url, std::string_view key, std::chrono::milliseconds limit) {
    sys::HttpRequest request;
    request.url = url;
    request.time_limit = limit;
    request.headers = {"Authorization: Bearer " + std::string(key)};
    request.max_body = balance_answer_bytes;
    const auto response = sys::http_get(request);
    if (!response.completed() || response.status != "200") return std::nullopt;
    auto document = parse_bounded(response.body);
    if (!document || !document->is_object()) return std::nullopt;
    return std::move(*document);
}

/// "YYYY-MM-DD" of a day counted from today.
std::string day(int from_today) {
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(from_today) * 86400;
    std::tm parts{};
    // The date is in UTC. gmtime_r fills the local `parts`, whereas gmtime would use a buffer
    // shared with other threads.
    gmtime_r(&when, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

/// The balance the relay publishes the OpenAI way for this key: the limit
/// in dollars, and the usage in cents.
std::optional<Balance> balance_of(const std::string& root, std::string_view key, std::chrono::milliseconds limit) {
    // One deadline covers both requests: with a limit of 10 s and 7 s spent on the first, the
    // second gets 3 s.
    const auto deadline = Clock::now() + limit;
    const auto subscription = small_json_answer(root + "/dashboard/billing/subscription", key, limit);
    if (!subscription) return std::nullopt;
    const auto total = amount(*subscription, "hard_limit_usd");
    if (!total) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    // The window runs from 99 days ago to tomorrow, so today's usage falls inside it.
    const auto usage = small_json_answer(
        root + "/dashboard/billing/usage?start_date=" + day(-99) + "&end_date=" + day(1), key, left);
    if (!usage) return std::nullopt;
    const auto cents = amount(*usage, "total_usage");
    if (!cents) return std::nullopt;
    // A usage of 1250 cents is 12.5 dollars. Against a limit of 10 the remainder would be -2.5 and
    // is raised to 0.
    const double used = *cents / 100.0;
    return Balance{*total, used, std::max(0.0, *total - used)};
}

/// The model list, told apart by how it failed.
struct ListOutcome {
    // Empty when the list could not be had, with `text` giving the reason; on success `text` is
    // empty.
    std::optional<std::vector<ModelOption>> models;
    std::string text;
};

ListOutcome model_list(const std::string& root, std::string_view key, std::chrono::milliseconds limit) {
    sys::HttpRequest request;
    request.url = root + "/v1/models";
    request.time_limit = limit;
    request.headers = {"Authorization: Bearer " + std::string(key)};
    request.max_body = limits::model_list_bytes;
    const auto response = sys::http_get(request);
    // A time-out is also a failure, so it must be tested before the general sentence.
    if (response.failure && response.failure->code == timed_out) {
        return {std::nullopt, "中转站 " + std::to_string(limit.count() / 1000) + " 秒内没有给出模型列表"};
    }
    if (response.failure) return {std::nullopt, "连接中转站失败,请检查网络或关掉 VPN 再试。"};
    // A refused key is told by the status before the body is read. Answers with other statuses go
    // to read_model_list, whose error then serves as the text.
    if (response.status == "401" || response.status == "403") {
        return {std::nullopt, "中转站不认这个密钥,请检查密钥是否填对、是否已经失效"};
    }
    auto models = read_model_list(response.body);
    if (!models) return {std::nullopt, std::move(models).error()};
    return {std::move(*models), ""};
}

}  // namespace

// These names go out in the JSON, so their spelling is part of its format, unlike the labels in
// api_label, which appear in sentences.
std::string_view api_name(Api api) {
    switch (api) {
        case Api::messages: return "messages";
        case Api::responses: return "responses";
        case Api::chat_completions: return "chat_completions";
    }
    return "";
}

Api api_of(engine::Tool tool, std::string_view root) {
    switch (tool) {
        case engine::Tool::claude_code: return Api::messages;
        case engine::Tool::codex: return Api::responses;
        case engine::Tool::openclaw: return Api::chat_completions;
        // The one tool whose API depends on the address: a root ending in exactly "/anthropic",
        // letter case included, selects the Messages API.
        case engine::Tool::hermes: return root.ends_with("/anthropic") ? Api::messages : Api::chat_completions;
    }
    return Api::chat_completions;
}

common::Expected<RelayCheck, std::string> check_relay(std::string_view base_url, std::string_view key,
                                                      const std::optional<std::string>& model,
                                                      const RelayCheckLimits& limits) {
    // Taken before anything else, so the time spent on the model list is counted against the
    // total.
    const auto deadline = Clock::now() + limits.total;
    // A C string ends at its first NUL, so an address holding one could be cut short on its way
    // into curl.
    if (base_url.find('\0') != std::string_view::npos) return common::fail("这个中转站地址看起来不对,请检查一下。");
    auto root = engine::relay_root(base_url);
    if (!root) return common::fail(std::move(root).error());
    // Text that is not valid UTF-8 is left untrimmed and is refused by the validity test below.
    const std::string_view trimmed_key = common::utf8::is_valid(key) ? common::utf8::trim(key) : key;
    if (trimmed_key.empty()) return common::fail("请先填入密钥。");
    // The key becomes part of a header line, where a line break would begin another header.
    // Control characters left after trimming are therefore refused.
    if (!common::utf8::is_valid(trimmed_key) ||
        std::any_of(trimmed_key.begin(), trimmed_key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        return common::fail("这个密钥看起来不对,请重新复制一次。");
    }

    RelayCheck check;
    check.root = std::move(*root);
    auto listed = model_list(check.root, trimmed_key, std::min(limits.model_list, limits.total));
    // A failed list does not end the check by itself: with a model given, the probes still run and
    // the text is passed on.
    check.models = std::move(listed.models);
    check.models_text = std::move(listed.text);
    // A model of nothing but blanks counts as none given, and the first listed one is used.
    const std::string chosen = model ? std::string(common::utf8::trim(*model)) : std::string();
    if (!chosen.empty()) {
        check.model = chosen;
    } else if (check.models && !check.models->empty()) {
        check.model = check.models->front().id;
    } else {
        // Without a model there is nothing to probe with, so the reason the list failed becomes
        // the error of the whole check.
        return common::fail(check.models_text.empty() ? "请先选一个模型。" : check.models_text);
    }

    // The requests after the list run side by side, each within what is
    // left of the whole check.
    const auto left = std::max(std::chrono::milliseconds(1),
                               std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    // With a total of 30 s, 22 s spent on the list and 15 s allowed for the first token, the
    // probes get 8 s. The floor of 1 ms above matters because curl reads a time-out of 0 as no
    // limit.
    const auto probe_limit = std::min(limits.first_token, left);
    const std::string key_text(trimmed_key);
    std::vector<std::pair<Api, std::future<Probe>>> probes;
    for (const auto tool : engine::all_tools) {
        const Api api = api_of(tool, check.root);
        // Tools sharing an API are served by one probe: with a root ending in "/anthropic",
        // claude_code and hermes both use `messages`.
        if (std::any_of(probes.begin(), probes.end(), [&](const auto& started) { return started.first == api; })) continue;
        // The threads read `check.root` and `check.model` by reference, so neither may change
        // until the futures are done. `check` is declared before the futures; on an early exit
        // their destructors wait for the threads while it still exists.
        probes.emplace_back(api, std::async(std::launch::async, [&check, key_text, api, probe_limit] {
                                return probe(api, check.root, key_text, check.model, probe_limit);
                            }));
    }
    auto balance = std::async(std::launch::async, [&check, key_text, limit = std::min(limits.balance, left)] {
        return balance_of(check.root, key_text, limit);
    });

    std::vector<std::pair<Api, Probe>> done;
    for (auto& [api, future] : probes) {
        Probe result;
        try {
            // get() rethrows what the probe threw. That API then counts as failed with status
            // "000", and the others keep their results.
            result = future.get();
        } catch (const std::exception&) {
            result.outcome = ProbeOutcome::failed;
        }
        done.emplace_back(api, std::move(result));
    }
    try {
        // A balance query that throws leaves the field empty, just like one that found nothing.
        check.balance = balance.get();
    } catch (const std::exception&) {
    }
    for (const auto tool : engine::all_tools) {
        const Api api = api_of(tool, check.root);
        // The search always finds an entry: the loop above started a probe for the API of each
        // tool, and the root has not changed since. `done` gets no more entries, so the reference
        // stays valid.
        const auto& result = std::find_if(done.begin(), done.end(), [&](const auto& pair) { return pair.first == api; })->second;
        // The sentence is made per tool even where the probe was shared, because it names the
        // tool.
        check.tools.push_back(ToolVerdict{tool, api, result.outcome, verdict_text(tool, api, result, check.model, probe_limit),
                                          result.first_token_ms, result.status});
    }
    return check;
}

Json to_json(const RelayCheck& check) {
    Json tools = Json::array();
    for (const auto& verdict : check.tools) {
        tools.push_back(Json{{"id", engine::tool_id(verdict.tool)},
                             {"api", api_name(verdict.api)},
                             {"ok", verdict.outcome == ProbeOutcome::works},
                             {"text", verdict.text},
                             {"first_token_ms", verdict.first_token_ms ? Json(*verdict.first_token_ms) : Json(nullptr)}});
    }
    // Null says the list could not be had, and "models_text" then gives the reason.
    Json models = nullptr;
    if (check.models) {
        models = Json::array();
        // This overload of to_json lies in the outer namespace and is hidden by the one defined
        // here; it is found through the namespace of its argument, ModelOption.
        for (const auto& model : *check.models) models.push_back(to_json(model));
    }
    // Null means the balance is unknown, which differs from a balance of 0.
    Json balance = nullptr;
    if (check.balance) {
        balance = Json{{"total", check.balance->total}, {"used", check.balance->used}, {"remaining", check.balance->remaining}};
    }
    return Json{{"relay", check.root},     {"model", check.model}, {"models", std::move(models)},
                {"models_text", check.models_text}, {"tools", std::move(tools)}, {"balance", std::move(balance)}};
}

}  // namespace app::relays
