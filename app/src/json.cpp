#include "json.hpp"

namespace app {
namespace {

/// The member name a quoted key stands for, when it reads as a JSON string.
std::optional<std::string> key_text(std::string_view quoted) {
    const Json key = Json::parse(quoted, nullptr, /*allow_exceptions=*/false);
    if (!key.is_string()) {
        return std::nullopt;
    }
    return key.get<std::string>();
}

}  // namespace

std::string reader_message(const nlohmann::json::exception& error) {
    std::string text = error.what();
    if (const auto close = text.find("] "); text.starts_with("[json.exception.") && close != std::string::npos) {
        text.erase(0, close + 2);
    }
    return text;
}

std::optional<JsonFault> nesting_fault(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool root_is_object = false;
    // The latest string that began at depth 1: in an object, the key of the
    // member whose value comes next.
    std::size_t key_start = 0;
    std::size_t key_end = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t start = i;
            // Inside a string brackets mean nothing; a backslash hides the next byte.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') {
                    ++i;
                }
            }
            if (depth == 1) {
                key_start = start;
                key_end = i + 1;
            }
        } else if (c == '[' || c == '{') {
            if (depth == 0) {
                root_is_object = c == '{';
            }
            if (++depth > limit) {
                JsonFault fault;
                fault.kind = JsonFault::Kind::too_deep;
                // Columns count bytes from 1, as nlohmann's do.
                fault.message = "parse error at line " + std::to_string(line) + ", column " +
                                std::to_string(i - line_start + 1) + ": nesting deeper than " + std::to_string(limit) +
                                " levels";
                if (root_is_object && key_end > key_start) {
                    fault.member = key_text(text.substr(key_start, key_end - key_start));
                }
                return fault;
            }
        } else if (c == ']' || c == '}') {
            if (depth == 0) {
                return std::nullopt;  // not JSON: the reader stops here
            }
            if (--depth == 0) {
                return std::nullopt;  // the value is complete; anything after it is an error
            }
        } else if (c == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::nullopt;
}

common::Expected<Json, JsonFault> parse_bounded(std::string_view text, const Json::parser_callback_t& callback) {
    if (auto fault = nesting_fault(text)) {
        return common::Unexpected{std::move(*fault)};
    }
    try {
        return Json::parse(text, callback);
    } catch (const Json::exception& error) {
        return common::Unexpected{JsonFault{JsonFault::Kind::syntax, reader_message(error), std::nullopt}};
    }
}

}  // namespace app
