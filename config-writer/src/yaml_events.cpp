/*
 * Reads a YAML text through libfyaml as a stream of YamlEvents with byte offsets into that text,
 * and holds helpers for writing scalars and finding places to edit. The constructor checks the
 * characters and sets up the parser; its failures are kept until next is called. next pulls one
 * raw event, applies the limits, lets Impl::fill copy text and offsets, and checks aliases against
 * the anchors met so far. The text is held as a view and must outlive the reader. An offset that
 * is not known is npos.
 */
#include "yaml_events.hpp"

#include <libfyaml.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "config_writer/limits.hpp"
#include "nesting_depth.hpp"
#include "utf8.hpp"

namespace config_writer {

namespace {

// Also compared with the results of find and rfind below, so it must equal std::string_view::npos.
constexpr std::size_t npos = YamlEvent::npos;

struct DiagDeleter {
    void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
/// libfyaml 0.7.12 corrupts its own state when it stops at this error, and
/// then crashes while freeing the parser (its issue 57, fixed after that
/// release). Such a parser is kept, never freed: a little memory for each
/// file refused that way.
constexpr std::string_view corrupting_error = "cannot use tab for indentation of block entry";

void keep_for_ever(fy_parser* parser) {
    // The list is shared by the whole process, so readers on different threads need the lock to
    // add to it.
    static std::mutex guard;
    static std::vector<fy_parser*> kept;  // reachable, so leak checkers stay quiet
    std::lock_guard<std::mutex> lock(guard);
    kept.push_back(parser);
}

// Holds a pointer to the flag, not its value, because the decision to abandon the parser falls
// long after the deleter was built.
struct ParserDeleter {
    bool* abandon;
    void operator()(fy_parser* parser) const {
        if (*abandon) {
            keep_for_ever(parser);
        } else {
            fy_parser_destroy(parser);
        }
    }
};

// Copies the token's text by length, so the result outlives the event it came from. A missing
// token gives an empty string.
std::string token_text(fy_token* token) {
    std::size_t length = 0;
    const char* text = token ? fy_token_get_text(token, &length) : nullptr;
    return text ? std::string(text, length) : std::string();
}

std::size_t start_of(fy_token* token) {
    const fy_mark* mark = token ? fy_token_start_mark(token) : nullptr;
    return mark ? mark->input_pos : npos;
}

std::size_t end_of(fy_token* token) {
    const fy_mark* mark = token ? fy_token_end_mark(token) : nullptr;
    return mark ? mark->input_pos : npos;
}

/// The block scalar's indicator ('|' or '>') on its header line, which ends
/// right before the content at `content`: the first one followed only by
/// indentation and chomping indicators, blanks and perhaps a comment.
std::size_t block_indicator(std::string_view text, std::size_t from, std::size_t content) {
    // Returning content means that no indicator was found; block_end recognises this by indicator
    // not being less than content.
    if (content == 0 || content > text.size()) return content;
    std::size_t header_end = content - 1;  // the header's line break
    if (header_end > 0 && text[header_end - 1] == '\r') --header_end;
    // Starting after the anchor and tag keeps a '|' or '>' inside them from being taken for the
    // indicator.
    const std::size_t header = std::max(line_start(text, header_end), from == npos ? 0 : from);
    // In "a|b: >-" the '|' at 1 is followed by b and is passed over; the '>' at 5 has just '-'
    // after it and is returned.
    for (std::size_t i = header; i < header_end; ++i) {
        if (text[i] != '|' && text[i] != '>') continue;
        std::size_t j = i + 1;
        // At most two characters: an indentation digit and a chomping sign, in either order.
        for (int k = 0; k < 2 && j < header_end && (text[j] == '+' || text[j] == '-' || (text[j] >= '1' && text[j] <= '9'));
             ++k) {
            ++j;
        }
        const std::size_t blanks = j;
        while (j < header_end && (text[j] == ' ' || text[j] == '\t')) ++j;
        // A '#' begins a comment only after a blank, hence the test that j has moved.
        if (j == header_end || (text[j] == '#' && j > blanks)) return i;
    }
    return content;
}

/// Where a block scalar's lines end. Its marks run from the first content
/// line to the next token, through comment lines after it and the
/// indentation in front of that token. Before the next token every line is
/// the scalar's but a comment line indented less than its content; that
/// depth is the first non-blank line's, or at least an indentation
/// indicator's digit after the header's '|' or '>' at `indicator`.
std::size_t block_end(std::string_view text, std::size_t indicator, std::size_t content, std::size_t next_token) {
    // npos until the depth is known, from the header's digit or from the first line that is not
    // blank.
    std::size_t depth = npos;
    for (std::size_t i = indicator + 1; indicator < content && i < indicator + 3 && i < content; ++i) {
        if (text[i] >= '1' && text[i] <= '9') depth = static_cast<std::size_t>(text[i] - '0');
    }
    // Moves on only when a line is accepted. In "a: |\n  x\n# c\nb: 1" the content starts at 5 and
    // sets depth 2; the comment at 9 has indent 0, so the end stays at 9 although the next token
    // is at 13.
    std::size_t end = content;
    for (std::size_t pos = content; pos < next_token;) {
        const std::size_t newline = text.find('\n', pos);
        const std::size_t line_end = newline == npos ? text.size() : newline;
        // This line holds the next token, so its indentation must not be counted as part of the
        // scalar.
        if (newline != npos && next_token <= newline) break;  // the next token's own line
        std::size_t indent = 0;
        while (pos + indent < line_end && text[pos + indent] == ' ') ++indent;
        const char first = pos + indent < line_end ? text[pos + indent] : '\n';
        // Blank lines, with or without '\r', neither set the depth nor end the scalar.
        const bool blank = first == '\n' || (first == '\r' && pos + indent + 1 == line_end);
        if (!blank) {
            if (first == '#' && depth != npos && indent < depth) break;
            if (depth == npos) depth = indent;
        }
        pos = std::min(newline == npos ? text.size() : newline + 1, next_token);
        end = pos;
    }
    return end;
}

}  // namespace

// The parser's deleter points at abandon_parser, so an Impl must stay at one address; YamlEvents
// holds it through a pointer.
struct YamlEvents::Impl {
    std::string_view text;
    std::unique_ptr<fy_diag, DiagDeleter> diag;
    bool abandon_parser = false;
    // Declared after diag and the flag, and so destroyed before them: the parser was set up with
    // diag, and its deleter reads the flag.
    std::unique_ptr<fy_parser, ParserDeleter> parser{nullptr, ParserDeleter{&abandon_parser}};
    std::size_t depth = 0;
    bool had_document = false;
    // Names of the anchors met so far. An alias may refer just to these.
    std::unordered_set<std::string> anchors;
    // The error found by the constructor's character check. next returns it on each call without
    // touching the parser.
    std::optional<std::string> refused;

    std::string failure(const fy_event* event, std::string_view why) const {
        std::size_t offset = 0;
        // The cast is there because libfyaml's getter takes a non-const event. Without a mark the
        // error points at the start of the text.
        if (const fy_mark* mark = event ? fy_event_start_mark(const_cast<fy_event*>(event)) : nullptr) {
            offset = mark->input_pos;
        }
        return error_at(text, offset, why);
    }

    std::string libfyaml_failure() {
        void* iterator = nullptr;
        while (fy_diag_error* error = fy_diag_errors_iterate(diag.get(), &iterator)) {
            // Notices and warnings are collected in the same list; the first real error is the one
            // reported.
            if (error->type < FYET_ERROR) continue;
            if (error->msg && std::string_view(error->msg).find(corrupting_error) != std::string_view::npos) {
                // Must be set before the parser is destroyed, as this is what makes ParserDeleter
                // keep it.
                abandon_parser = true;
            }
            return "parse error at line " + std::to_string(error->line) + ", column " + std::to_string(error->column) +
                   ": " + (error->msg ? error->msg : "invalid YAML");
        }
        return "parse error: the text is not valid YAML";
    }

    // Expects out.type to be set already, since it decides which offsets are filled. The range of
    // the anchor and tag is worked out first, because a node begins at its properties when it has
    // them.
    void fill(fy_event* event, YamlEvent& out) const {
        fy_token* anchor = fy_event_get_anchor_token(event);
        fy_token* tag = fy_event_get_tag_token(event);
        if (anchor) out.anchor = token_text(anchor);
        if (tag) out.tag = token_text(tag);
        // An anchor token starts after its '&'.
        std::size_t properties_begin = npos;
        std::size_t properties_end = npos;
        if (anchor && start_of(anchor) != npos) {
            properties_begin = start_of(anchor) - 1;
            properties_end = end_of(anchor);
        }
        if (tag && start_of(tag) != npos) {
            // Anchor and tag may come in either order, so the range is widened to cover both. npos
            // is the largest value, so min ignores it.
            properties_begin = std::min(properties_begin, start_of(tag));
            properties_end = properties_end == npos ? end_of(tag) : std::max(properties_end, end_of(tag));
        }
        const fy_mark* start = fy_event_start_mark(event);
        const fy_mark* end = fy_event_end_mark(event);
        const std::size_t s = start ? start->input_pos : npos;
        const std::size_t e = end ? end->input_pos : npos;
        out.mark = s;
        switch (out.type) {
            case YamlEvent::Type::scalar: {
                fy_token* value = event->scalar.value;
                out.text = token_text(value);
                const fy_scalar_style style = fy_token_scalar_style(value);
                out.plain = style == FYSS_PLAIN;
                // A scalar without marks has no place of its own, so its range is that of its
                // anchor and tag, or npos if it has neither.
                if (s == npos || e == npos) {
                    out.begin = properties_begin;
                    out.end = properties_end;
                    return;
                }
                std::size_t begin = s;
                std::size_t stop = e;
                if (style == FYSS_SINGLE_QUOTED || style == FYSS_DOUBLE_QUOTED) {
                    // The marks hold the content without its quotes.
                    begin = s - 1;
                    stop = e + 1;
                } else if (style == FYSS_LITERAL || style == FYSS_FOLDED) {
                    // The marks run from the first content line to the next
                    // token, through the indentation in front of it.
                    begin = block_indicator(text, properties_end, s);
                    stop = block_end(text, begin, s, e);
                }
                // For &a x the range starts at the '&', so replacing it replaces the anchor too.
                // Without properties min leaves begin as it is.
                out.begin = std::min(begin, properties_begin);
                out.end = stop;
                return;
            }
            case YamlEvent::Type::alias:
                out.anchor = token_text(event->alias.anchor);
                // The alias token starts after its '*'.
                out.begin = s == npos ? npos : s - 1;
                out.end = e;
                return;
            case YamlEvent::Type::mapping_start:
            case YamlEvent::Type::sequence_start:
                out.flow = fy_event_get_node_style(event) == FYNS_FLOW;
                // The end is not known yet at this point; for a flow collection the matching end
                // event supplies it.
                out.begin = std::min(s, properties_begin);
                return;
            case YamlEvent::Type::mapping_end:
            case YamlEvent::Type::sequence_end:
                if (fy_token* token = fy_event_get_token(event)) {
                    const fy_token_type kind = fy_token_get_type(token);
                    // Only a flow collection has a closing bracket in the text. A block collection
                    // ends where something else begins, so its end is left unset.
                    if (kind == FYTT_FLOW_MAPPING_END || kind == FYTT_FLOW_SEQUENCE_END) out.end = e;
                }
                return;
            default:
                return;
        }
    }
};

namespace {

/// The first character YAML does not allow in a stream (outside its
/// printable set: C0 controls but tab and line breaks, DEL, C1 controls but
/// NEL, U+FFFE, U+FFFF), as an error; libfyaml takes some of them.
std::optional<std::string> unprintable(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // decode moves pos past the character, so its start is kept for the error message.
        const std::size_t at = pos;
        char32_t c = 0;
        if (!utf8::decode(text, pos, c)) return error_at(text, at, "not UTF-8");
        // Surrogates need no test here, as decode has already refused them as not UTF-8.
        const bool allowed = c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
                             (c >= 0xA0 && c != 0xFFFE && c != 0xFFFF);
        if (!allowed) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            return error_at(text, at, std::string("the character ") + code + " is not allowed in YAML");
        }
    }
    return std::nullopt;
}

}  // namespace

// Does not report failure itself: next gives the refusal, or says that the reader could not be set
// up when there is no parser.
YamlEvents::YamlEvents(std::string_view text) : m_impl(std::make_unique<Impl>()) {
    m_impl->text = text;
    m_impl->refused = unprintable(text);
    fy_diag_cfg diag_cfg{};
    fy_diag_cfg_default(&diag_cfg);
    // With neither a file nor an output function libfyaml prints nothing; the errors are collected
    // in diag, where libfyaml_failure finds them.
    diag_cfg.fp = nullptr;
    diag_cfg.output_fn = nullptr;
    m_impl->diag.reset(fy_diag_create(&diag_cfg));
    if (!m_impl->diag) return;
    fy_diag_set_collect_errors(m_impl->diag.get(), true);
    fy_parse_cfg cfg{};
    cfg.flags = FYPCF_QUIET;
    // The parser must report into this same diag, or libfyaml_failure would have nothing to read.
    cfg.diag = m_impl->diag.get();
    m_impl->parser.reset(fy_parser_create(&cfg));
    if (m_impl->parser && fy_parser_set_string(m_impl->parser.get(), text.data(), text.size()) != 0) {
        m_impl->parser.reset();
    }
}

// Defined here because deleting the Impl needs its complete type.
YamlEvents::~YamlEvents() = default;

// Gives an event, an empty optional at the end of the stream, or an error. The loop goes round
// again only for raw events that have no YamlEvent counterpart.
common::Expected<std::optional<YamlEvent>, std::string> YamlEvents::next() {
    Impl& impl = *m_impl;
    if (impl.refused) return common::Unexpected{*impl.refused};
    if (!impl.parser) return common::Unexpected{std::string("the YAML reader could not be set up")};
    for (;;) {
        fy_event* raw = fy_parser_parse(impl.parser.get());
        if (!raw) {
            // A null event can mean the end or a failure; the stream error tells which.
            if (fy_parser_get_stream_error(impl.parser.get())) return common::Unexpected{impl.libfyaml_failure()};
            return std::optional<YamlEvent>{};
        }
        // Frees the raw event on each way out of the iteration, including continue and the error
        // returns. This is possible because fill copies the strings it takes.
        struct Release {
            fy_parser* parser;
            fy_event* event;
            ~Release() { fy_parser_event_free(parser, event); }
        } release{impl.parser.get(), raw};

        YamlEvent event;
        switch (raw->type) {
            case FYET_STREAM_START: continue;
            case FYET_STREAM_END: return std::optional<YamlEvent>{};
            case FYET_DOCUMENT_START:
                if (impl.had_document) {
                    return common::Unexpected{impl.failure(raw, "a second document; the file must hold one")};
                }
                impl.had_document = true;
                event.type = YamlEvent::Type::document_start;
                // Document events return before fill, so they carry no offsets.
                return std::optional<YamlEvent>{std::move(event)};
            case FYET_DOCUMENT_END: event.type = YamlEvent::Type::document_end; return std::optional<YamlEvent>{std::move(event)};
            case FYET_MAPPING_START: event.type = YamlEvent::Type::mapping_start; break;
            case FYET_MAPPING_END: event.type = YamlEvent::Type::mapping_end; break;
            case FYET_SEQUENCE_START: event.type = YamlEvent::Type::sequence_start; break;
            case FYET_SEQUENCE_END: event.type = YamlEvent::Type::sequence_end; break;
            case FYET_SCALAR: event.type = YamlEvent::Type::scalar; break;
            case FYET_ALIAS: event.type = YamlEvent::Type::alias; break;
            default: continue;
        }
        // Counted before the comparison: exactly max_nesting_depth open collections pass, one more
        // is refused.
        if (event.opens() && ++impl.depth > max_nesting_depth) {
            return common::Unexpected{impl.failure(
                raw, "nesting deeper than " + std::to_string(max_nesting_depth) + " levels")};
        }
        // The test for zero keeps the unsigned counter from wrapping.
        if (event.closes() && impl.depth > 0) --impl.depth;
        impl.fill(raw, event);
        // libfyaml 0.7.12 sometimes gives a folded scalar's text a length past
        // its end (stray NUL or non-UTF-8 bytes); only a double-quoted "\0"
        // can put a NUL there.
        if (event.type == YamlEvent::Type::scalar &&
            (!utf8::is_valid(event.text) ||
             (raw->scalar.value && fy_token_scalar_style(raw->scalar.value) != FYSS_DOUBLE_QUOTED &&
              event.text.find('\0') != std::string::npos))) {
            return common::Unexpected{error_at(impl.text, event.begin == npos ? 0 : event.begin,
                                               "the YAML reader misread this scalar")};
        }
        // Must follow fill, which sets the name. The text *b without an earlier &b is refused
        // here, at the alias's own offset.
        if (event.type == YamlEvent::Type::alias && impl.anchors.count(event.anchor) == 0) {
            return common::Unexpected{
                error_at(impl.text, event.begin, "the alias *" + event.anchor + " names no anchor before it")};
        }
        // An alias event carries its target's name in the same field and must not count as a
        // definition. A collection's anchor is added at its start event, so aliases inside the
        // collection find it.
        if (!event.anchor.empty() && event.type != YamlEvent::Type::alias) impl.anchors.insert(event.anchor);
        return std::optional<YamlEvent>{std::move(event)};
    }
}

// ---- scalars -------------------------------------------------------------

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

/// Would this text, written plain, read as something other than a string?
/// Errs on the side of yes; `plain_reads_non_string` is exact.
bool looks_non_string(std::string_view s) {
    // Includes words such as yes, off and y, which YAML 1.1 readers may take as booleans, and the
    // merge key <<.
    static constexpr std::array<std::string_view, 32> words{
        "", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
        "yes", "Yes", "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
        "y", "Y", "n", "N", "<<", "=", ".inf", ".Inf", ".INF"};
    for (auto word : words) {
        if (s == word) return true;
    }
    // The sign is dropped first so that -.inf and +5 are caught like .inf and 5.
    std::string_view rest = s;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF" || rest == ".nan" || rest == ".NaN" || rest == ".NAN") {
        return true;
    }
    // A leading digit is enough, so "12 apples" gets quotes too: needless quotes do no harm, while
    // a missing pair could change the type.
    if (!rest.empty() && is_digit(rest.front())) return true;
    return rest.size() >= 2 && rest[0] == '.' && is_digit(rest[1]);
}

// These are written as escapes and rule out the plain style. Tab and line breaks are among them.
bool is_special_code_point(char32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

/// Can this text be written as a plain scalar and read back as the same text?
bool is_safe_plain(std::string_view s, bool flow) {
    if (s.empty()) return false;
    bool special = false;
    // The call returns false for text that is not UTF-8, which must go through double_quoted.
    if (!utf8::for_each_code_point(s, [&](char32_t c) { special = special || is_special_code_point(c); })) {
        return false;
    }
    if (special) return false;
    // Outer spaces would be lost on reading, and a colon at the end would make the text a mapping
    // key.
    if (s.front() == ' ' || s.back() == ' ' || s.back() == ':') return false;
    // At the start of a line these could read as document markers.
    if (s.rfind("---", 0) == 0 || s.rfind("...", 0) == 0) return false;
    constexpr std::string_view indicators = ",[]{}#&*!|>'\"%@`";
    if (indicators.find(s.front()) != std::string_view::npos) return false;
    // These three are indicators only when alone or before a space, so "-x" may stay plain while
    // "- x" may not.
    if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || s[1] == ' ')) return false;
    // Inside [...] or {...} these characters would end or split the scalar; in block context they
    // are ordinary past the first character.
    if (flow && s.find_first_of(",[]{}") != std::string_view::npos) return false;
    // ": " would begin a mapping value and " #" a comment; "a:b" and "a#b" pass.
    return s.find(": ") == std::string_view::npos && s.find(" #") == std::string_view::npos;
}

std::string double_quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t pos = 0;
    while (pos < s.size()) {
        char32_t c = 0;
        if (!utf8::decode(s, pos, c)) {
            // A byte that does not decode becomes U+FFFD. decode leaves pos alone on failure, so
            // the step past it must be made here or the loop would not end.
            c = 0xFFFD;
            ++pos;
        }
        switch (c) {
            // continue goes to the while loop and so skips the general escape below.
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case 0: out += "\\0"; continue;
            case '\t': out += "\\t"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case 0x85: out += "\\N"; continue;
            case 0x2028: out += "\\L"; continue;
            case 0x2029: out += "\\P"; continue;
            default: break;
        }
        if (is_special_code_point(c)) {
            char escaped[12];
            // Two hex digits do up to 0xFF, so 0x07 becomes \x07. The other special code points
            // lie below 0x10000 and fit four digits.
            if (c <= 0xFF) {
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
            } else {
                std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            }
            out += escaped;
        } else {
            utf8::append(out, c);
        }
    }
    return out + "\"";
}

}  // namespace

bool plain_reads_non_string(std::string_view s) {
    if (!looks_non_string(s) || s.find_first_of("\r\n") != std::string_view::npos) return false;
    // The null, bool, number and date forms are all one line and safe plain,
    // save the empty null and a date with a tab before its time.
    const bool date_with_tab = s.size() > 4 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) &&
                               is_digit(s[3]) && s[4] == '-' && s.find('\t') != std::string_view::npos;
    // The tab in "2024-01-02\t10:00" makes is_safe_plain fail, so dates of that form need their
    // own test.
    return s.empty() || is_safe_plain(s, false) || date_with_tab;
}

bool is_string_scalar(const YamlEvent& event) {
    if (event.type != YamlEvent::Type::scalar) return false;
    // An explicit tag decides before the style does: with the string tag or "!" even a plain 12 is
    // a string, and with another tag a quoted one is not.
    if (event.tag == "tag:yaml.org,2002:str" || event.tag == "!") return true;
    if (!event.tag.empty() && event.tag != "!") return false;
    // Without a tag, quoted and block scalars are strings; a plain one depends on its text, so
    // '12' is a string and 12 is not.
    return !event.plain || !plain_reads_non_string(event.text);
}

std::string yaml_string(std::string_view text, bool flow) {
    // Both tests are needed: "yes" can be written plain but would not come back as a string, while
    // "a: b" is no special word but would read as a mapping.
    if (is_safe_plain(text, flow) && !looks_non_string(text)) return std::string(text);
    return double_quoted(text);
}

std::size_t line_start(std::string_view text, std::size_t pos) {
    // Searching from pos - 1 makes a line break belong to the line it ends: in "ab\ncd" position 2
    // gives 0 and position 4 gives 3.
    const std::size_t newline = pos == 0 ? npos : text.rfind('\n', pos - 1);
    return newline == npos ? 0 : newline + 1;
}

std::string indent_of(std::string_view text, std::size_t pos) {
    if (pos == npos || pos > text.size()) return {};
    // As many spaces as there are bytes before pos on its line, whatever those bytes are. For "-
    // a" with pos 2 this gives two spaces, which lines new text up with the a.
    return std::string(pos - line_start(text, pos), ' ');
}

// Finds where a new line can be inserted after pos. lead is set only when the last line has no
// line break, and the caller must then write it before the new text; otherwise lead is left as it
// was.
std::size_t line_after(std::string_view text, std::size_t pos, const std::string& line_break, std::string& lead) {
    if (pos == npos || pos > text.size()) return npos;
    if (pos > 0 && text[pos - 1] == '\n') return pos;
    const std::size_t newline = text.find('\n', pos);
    if (newline != npos) return newline + 1;
    lead = line_break;
    return text.size();
}

// Finds the offset past the ':' that belongs to a key, crossing line breaks and comments as an
// explicit key needs: in "? a\n: b" key_end is 3 and the result is 5. Without a colon it returns
// key_end.
std::size_t after_colon(std::string_view text, std::size_t key_end) {
    if (key_end == npos) return npos;
    std::size_t at = key_end;
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // Moving past a blank here is also what lets a later '#' count as a comment, since one
            // directly at key_end does not.
            ++at;
        } else if (c == '#' && at > key_end) {
            at = text.find('\n', at);
            if (at == npos) return key_end;
        } else {
            break;
        }
    }
    return at < text.size() && text[at] == ':' ? at + 1 : key_end;
}

}  // namespace config_writer
