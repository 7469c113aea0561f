#pragma once

// One YAML document read as libfyaml's stream of events, each with the byte
// range it covers in the text, so an edit can change a node's text and keep
// every other byte.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/expected.hpp"

namespace config_writer {

struct YamlEvent {
    static constexpr std::size_t npos = std::string_view::npos;
    enum class Type { document_start, document_end, mapping_start, mapping_end, sequence_start, sequence_end, scalar, alias };

    Type type = Type::scalar;
    /// The resolved tag ("tag:yaml.org,2002:str", "!secret"); empty when none is written.
    std::string tag;
    /// The anchor set on this node; for an alias, the anchor it names.
    std::string anchor;
    /// A scalar's value.
    std::string text;
    /// A scalar written plain (no quotes, no block indicator): its type
    /// follows from its text when it has no tag.
    bool plain = false;
    /// A collection in flow style.
    bool flow = false;
    /// Bytes of the node in the text, its anchor and tag included: a whole
    /// scalar (quotes; a block scalar's header and lines through its last line
    /// break) or alias; from the first byte of a collection (start event) or
    /// to its closing bracket (end event of a flow collection). An empty
    /// scalar spans its properties only; npos where the text holds nothing
    /// of an event (an empty scalar without properties, the end of a block
    /// collection).
    std::size_t begin = npos;
    std::size_t end = npos;
    /// The main token's first byte (a block collection: its first entry).
    std::size_t mark = npos;

    [[nodiscard]] bool opens() const {
        return type == Type::mapping_start || type == Type::sequence_start;
    }
    [[nodiscard]] bool closes() const { return type == Type::mapping_end || type == Type::sequence_end; }
};

/// libfyaml's parser over a text that must outlive it.
class YamlEvents {
public:
    explicit YamlEvents(std::string_view text);
    YamlEvents(const YamlEvents&) = delete;
    YamlEvents& operator=(const YamlEvents&) = delete;
    ~YamlEvents();

    /// The next event of the text's one document; nothing once the text
    /// ends (at once for a text without a document, e.g. only comments). An
    /// error, "parse error at line L, column C: why", for what libfyaml
    /// refuses, a second document, nesting deeper than `max_nesting_depth`
    /// (before the node is read) and an alias of an anchor not defined
    /// before it. Call no further after an error.
    [[nodiscard]] common::Expected<std::optional<YamlEvent>, std::string> next();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// True when `text`, written plain and untagged, would read as something
/// other than a string (null, bool, number) under YAML 1.2 or the 1.1 rules
/// many readers still follow.
[[nodiscard]] bool plain_reads_non_string(std::string_view text);

/// `event` is a scalar that reads as a string: tagged !!str, or untagged and
/// quoted, or plain text that reads as nothing else.
[[nodiscard]] bool is_string_scalar(const YamlEvent& event);

/// `text` as a scalar that reads back as that very string: plain when it can
/// be, else double-quoted. In flow context (`flow`) flow indicators force
/// quotes too. The text must be UTF-8.
[[nodiscard]] std::string yaml_string(std::string_view text, bool flow);

// Places in the text an edit needs, around the spans events give.

/// Where the line holding `pos` starts.
[[nodiscard]] std::size_t line_start(std::string_view text, std::size_t pos);

/// Blanks as deep as the line of `pos` is up to `pos`.
[[nodiscard]] std::string indent_of(std::string_view text, std::size_t pos);

/// Where the line after the one holding `pos` starts; `lead` gets
/// `line_break` when the text ends without one.
[[nodiscard]] std::size_t line_after(std::string_view text, std::size_t pos, const std::string& line_break,
                                     std::string& lead);

/// Where the text after a key's ':' starts (past white space and comments:
/// in flow and after an explicit key it may stand on a later line), or the
/// key's end when none follows.
[[nodiscard]] std::size_t after_colon(std::string_view text, std::size_t key_end);

}  // namespace config_writer
