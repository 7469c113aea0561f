#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/expected.hpp"
#include "input_limits.hpp"

namespace app {

/// JSON with fields kept in the order they were written: answers and events.
using Json = nlohmann::ordered_json;

/// Why a JSON text from outside was not read.
struct JsonFault {
    enum class Kind {
        /// Not JSON, or refused by the reader (duplicate, wrong type, ...).
        syntax,
        /// Arrays and objects open deeper than the limit.
        too_deep,
    };
    Kind kind = Kind::syntax;
    /// Where and what, the reader's way: "parse error at line 1, column 130:
    /// nesting deeper than 128 levels".
    std::string message;
    /// For `too_deep`: the top-level object's member the nesting is under;
    /// nothing when the text is no object or it is not under a member.
    std::optional<std::string> member;
};

/// Finds where `text` opens more than `limit` arrays and objects, by one pass
/// over its bytes that builds nothing. Exact for JSON; for a text that is not
/// JSON it looks no further than a reader would before failing.
[[nodiscard]] std::optional<JsonFault> nesting_fault(std::string_view text,
                                                     std::size_t limit = limits::json_depth);

/// Reads JSON that came from outside (a server's answer, a file, a call's
/// arguments): the nesting is checked before any value is built, so no text
/// can exhaust the stack of the thread that reads, copies or compares the
/// value. `callback` sees the parse as nlohmann's parser callback does.
[[nodiscard]] common::Expected<Json, JsonFault> parse_bounded(std::string_view text,
                                                              const Json::parser_callback_t& callback = nullptr);

/// nlohmann's message without its "[json.exception.parse_error.101] " tag.
[[nodiscard]] std::string reader_message(const nlohmann::json::exception& error);

namespace detail {

/// Passes every event on to `Handler` and keeps the parser's message.
template <class Handler>
struct FaultKeepingSax {
    Handler& handler;
    std::string message;

    bool null() { return handler.null(); }
    bool boolean(bool value) { return handler.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return handler.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return handler.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return handler.number_float(value, text);
    }
    bool string(Json::string_t& value) { return handler.string(value); }
    bool binary(Json::binary_t& value) { return handler.binary(value); }
    bool start_object(std::size_t size) { return handler.start_object(size); }
    bool key(Json::string_t& value) { return handler.key(value); }
    bool end_object() { return handler.end_object(); }
    bool start_array(std::size_t size) { return handler.start_array(size); }
    bool end_array() { return handler.end_array(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        message = reader_message(error);
        return false;
    }
};

}  // namespace detail

/// Reads JSON from outside event by event, without building a value, after
/// the same nesting check as `parse_bounded`. `Handler` has the member
/// functions of nlohmann's SAX interface except `parse_error`; one that
/// returns false stops the reading, which then fails with `syntax`.
template <class Handler>
[[nodiscard]] common::Expected<common::Done, JsonFault> sax_parse_bounded(std::string_view text, Handler& handler) {
    if (auto fault = nesting_fault(text)) {
        return common::Unexpected{std::move(*fault)};
    }
    detail::FaultKeepingSax<Handler> sax{handler, {}};
    if (!Json::sax_parse(text, &sax)) {
        return common::Unexpected{JsonFault{JsonFault::Kind::syntax, sax.message, std::nullopt}};
    }
    return common::Done{};
}

}  // namespace app
