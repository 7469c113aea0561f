#include "trying/try_verdict.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.hpp"
#include "trying/secret_mask.hpp"

namespace app {
namespace {

using nlohmann::json;
using engine::Tool;

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

/// An HTTP status as a number of its own, not part of a port or an id.
bool has_status(std::string_view text, std::string_view status) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (auto at = text.find(status); at != std::string_view::npos; at = text.find(status, at + 1)) {
        const bool before = at > 0 && (digit(text[at - 1]) || text[at - 1] == ':' || text[at - 1] == '.');
        const std::size_t end = at + status.size();
        const bool after = end < text.size() && digit(text[end]);
        if (!before && !after) return true;
    }
    return false;
}

bool has_any(std::string_view text, const std::vector<std::string_view>& words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

/// The words of each failure, in the tools' own wording, lower case; the
/// first kind whose words appear wins, so the order matters.
struct Words {
    TryKind kind;
    std::vector<std::string_view> statuses;
    std::vector<std::string_view> words;
};

const std::vector<Words>& failure_words() {
    static const std::vector<Words> table = {
        // An older tool refuses the one-shot options it does not know yet.
        {TryKind::too_old, {}, {"unknown option", "unexpected argument", "unrecognized option", "unrecognized arguments",
                               "unknown command", "requires node", "unsupported engine", "please upgrade node"}},
        {TryKind::key, {"401"}, {"unauthorized", "invalid api key", "invalid_api_key", "incorrect api key",
                                 "authentication_error", "failed to authenticate", "无效的令牌", "令牌无效", "invalid token"}},
        // Relays answer a model they have no channel for with a 5xx.
        {TryKind::model, {"404"}, {"model_not_found", "no available channel", "无可用渠道", "no channel", "does not exist",
                                   "model not found", "unknown model", "issue with the selected model"}},
        {TryKind::unreachable, {}, {"connection error", "error sending request", "fetch failed", "econnreset", "etimedout",
                                    "waiting for network"}},
        {TryKind::login, {}, {"/login", "not logged in", "please log in", "log in to", "login required", "codex login",
                              "hermes setup", "hermes model", "openclaw onboard", "openclaw configure"}},
    };
    return table;
}

/// A connection that never opened: refused, no route, no such name, or a
/// TLS handshake that failed. Whatever else a tool prints beside these (a
/// status from an earlier attempt, a retry's words), the relay was never
/// reached, so nothing else can be judged.
bool never_connected(std::string_view text) {
    static const std::vector<std::string_view> words = {
        "econnrefused", "connection refused", "enotfound", "getaddrinfo", "could not resolve", "dns error",
        "name or service not known", "network is unreachable", "enetunreach", "no route to host", "ehostunreach",
        "unable to connect", "failed to connect", "certificate", "ssl routines", "err_ssl", "wrong version number",
        "tls handshake", "ssl handshake"};
    return has_any(text, words);
}

std::optional<TryKind> kind_from_words(std::string_view text) {
    if (never_connected(text)) return TryKind::unreachable;
    for (const auto& row : failure_words()) {
        const bool status = std::any_of(row.statuses.begin(), row.statuses.end(),
                                        [&](std::string_view s) { return has_status(text, s); });
        if (status || has_any(text, row.words)) {
            return row.kind;
        }
    }
    return std::nullopt;
}

std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

/// A JSON object on one line, bounded in depth by the parser's own rules of size.
std::optional<json> json_line(const std::string& line) {
    if (line.empty() || line.front() != '{') return std::nullopt;
    auto value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::string string_at(const json& object, const char* key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

/// What a JSON event line says, if anything: Claude Code's result, Codex's
/// error message.
std::string said_by(const json& event) {
    if (auto result = string_at(event, "result"); !result.empty()) return result;
    if (auto message = string_at(event, "message"); !message.empty()) return message;
    if (const auto error = event.find("error"); error != event.end()) {
        if (error->is_string()) return error->get<std::string>();
        if (error->is_object()) return string_at(*error, "message");
    }
    return {};
}

/// The text without terminal colour sequences (ESC [ … letter).
std::string without_colours(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\x1b' && at + 1 < text.size() && text[at + 1] == '[') {
            at += 2;
            while (at < text.size() && !((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) ++at;
            continue;
        }
        out += text[at];
    }
    return out;
}

/// Lines a login shell or a tool prints every time, which explain nothing.
bool noise(std::string_view line) {
    return line.find("cannot set terminal process group") != std::string_view::npos ||
           line.find("no job control in this shell") != std::string_view::npos ||
           line.find("job control turned off") != std::string_view::npos ||
           line.find("could not create PATH aliases") != std::string_view::npos ||
           line.starts_with("[claude-code:") || common::utf8::is_blank(line);
}

/// The last meaningful lines, JSON events turned into what they say, keys
/// masked, at most `max_detail_bytes`, cut at a line or character boundary.
std::string detail_of(std::string_view out, std::string_view err, const std::vector<std::string>& keys) {
    std::vector<std::string> kept;
    // Standard output last: the tools print their verdict there, their chatter on standard error.
    for (const auto* stream : {&err, &out}) {
        for (auto& line : lines_of(without_colours(common::utf8::decode_lossy(*stream)))) {
            if (noise(line)) continue;
            if (const auto event = json_line(line)) {
                line = said_by(*event);
                if (line.empty()) continue;
            }
            if (kept.empty() || kept.back() != line) kept.push_back(std::move(line));
        }
    }
    std::string detail;
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        const std::string line = mask_secrets(*it, keys);
        if (detail.size() + line.size() + 1 > max_detail_bytes) {
            if (detail.empty()) {
                // One long line: its end, from a character boundary.
                std::size_t from = line.size() - (max_detail_bytes - 3);
                while (from < line.size() && (static_cast<unsigned char>(line[from]) & 0xC0) == 0x80) ++from;
                detail = "…" + line.substr(from);
            }
            break;
        }
        detail = detail.empty() ? line : line + "\n" + detail;
    }
    return detail;
}

/// The tool's own sign that the answer came back.
bool answered(Tool tool, const TryRun& run) {
    if (!run.status.success()) return false;
    const std::string out = common::utf8::decode_lossy(run.out);
    switch (tool) {
        case Tool::claude_code:
            for (const auto& line : lines_of(out)) {
                if (const auto event = json_line(line); event && string_at(*event, "type") == "result") {
                    const auto error = event->find("is_error");
                    return error != event->end() && error->is_boolean() && !error->get<bool>();
                }
            }
            return false;
        case Tool::codex: {
            bool completed = false;
            for (const auto& line : lines_of(out)) {
                if (const auto event = json_line(line)) {
                    const auto type = string_at(*event, "type");
                    if (type == "turn.failed" || type == "error") return false;
                    completed = completed || type == "turn.completed";
                }
            }
            return completed;
        }
        case Tool::openclaw: {
            const auto value = json::parse(out, nullptr, false);
            if (!value.is_object()) return false;
            const auto outputs = value.find("outputs");
            return outputs != value.end() && outputs->is_array() && !outputs->empty() && outputs->front().is_object() &&
                   !string_at(outputs->front(), "text").empty();
        }
        case Tool::hermes:
            // It prints the final answer and may exit 0 after failing: an
            // answer is text that carries no failure words.
            return !common::utf8::is_blank(out) && !kind_from_words(lower(out + common::utf8::decode_lossy(run.err)));
    }
    return false;
}

/// Claude Code names the relay's status in its result.
std::optional<TryKind> kind_from_claude_status(std::string_view out) {
    for (const auto& line : lines_of(out)) {
        const auto event = json_line(line);
        if (!event) continue;
        const auto status = event->find("api_error_status");
        if (status == event->end() || !status->is_number_integer()) continue;
        const auto code = status->get<long long>();
        if (code == 401 || code == 403) return TryKind::key;
        if (code == 404) return TryKind::model;
    }
    return std::nullopt;
}

}  // namespace

std::string_view kind_name(TryKind kind) {
    switch (kind) {
        case TryKind::works: return "works";
        case TryKind::key: return "key";
        case TryKind::model: return "model";
        case TryKind::unreachable: return "unreachable";
        case TryKind::login: return "login";
        case TryKind::too_old: return "too_old";
        case TryKind::not_installed: return "not_installed";
        case TryKind::timeout: return "timeout";
        case TryKind::stopped: return "stopped";
        case TryKind::other: break;
    }
    return "other";
}

std::string try_text(Tool tool, TryKind kind, std::chrono::seconds limit) {
    const std::string name(engine::display_name(tool));
    switch (kind) {
        case TryKind::works: return name + " 能用了,它已经通过中转站回了一句话。";
        case TryKind::key: return "中转站不认这个密钥,请回到第二步重新粘贴密钥,再点「一键配好」。";
        case TryKind::model: return "中转站上没有这个模型,请回到第三步换一个模型,再点「一键配好」。";
        case TryKind::unreachable: return name + " 连不上中转站,请先做一次网络检查,或关掉 VPN / 加速器再试。";
        case TryKind::login:
            return name + " 没有用上中转站,而是要你先登录,请再点一次「一键配好」;还不行就进群找我们帮忙。";
        case TryKind::too_old: return name + " 的版本太旧,用不了这些设置,请到「添加工具」里把它更新一下。";
        case TryKind::not_installed: return "这台电脑上没找到 " + name + ",请先到「添加工具」里装好它。";
        case TryKind::timeout:
            return name + " 等了 " + std::to_string(limit.count()) + " 秒还没回话,中转站可能太慢或没有响应,请稍后重试。";
        case TryKind::stopped: return name + " 的试用已经停止,写好的设置没有改动;想再试就点「重试」。";
        case TryKind::other: break;
    }
    return name + " 没能回话,原因见下面的记录;可以重试,还不行就进群找我们帮忙。";
}

TryResult judge_try(Tool tool, const TryRun& run, std::chrono::seconds limit, const std::vector<std::string>& keys) {
    TryResult result;
    result.detail = detail_of(run.out, run.err, keys);
    const std::string words = lower(common::utf8::decode_lossy(run.out) + "\n" + common::utf8::decode_lossy(run.err));
    if (answered(tool, run)) {
        result.kind = TryKind::works;
    } else if (run.stopped) {
        // Whatever it printed so far, it was cut short, so it proves nothing.
        result.kind = TryKind::stopped;
    } else if (run.status.code == 127 && !run.status.timed_out) {
        // The login shell found no such command.
        result.kind = TryKind::not_installed;
    } else if (never_connected(words)) {
        // Before any status: a key is never blamed for a relay that was not reached.
        result.kind = TryKind::unreachable;
    } else if (run.status.timed_out) {
        // Codex waits for the network again and again when nothing answers:
        // its words say why better than the clock.
        result.kind = kind_from_words(words).value_or(TryKind::timeout);
    } else if (auto by_status = tool == Tool::claude_code ? kind_from_claude_status(common::utf8::decode_lossy(run.out))
                                                          : std::nullopt) {
        result.kind = *by_status;
    } else {
        result.kind = kind_from_words(words).value_or(TryKind::other);
    }
    result.text = try_text(tool, result.kind, limit);
    if (result.kind == TryKind::other && result.detail.empty()) {
        // Nothing below to point at: say so rather than send the user looking.
        result.text = std::string(engine::display_name(tool)) + " 没能回话,也没有说出原因;可以重试,还不行就进群找我们帮忙。";
    }
    return result;
}

}  // namespace app
