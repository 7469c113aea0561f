#include "config_writer/toml_document.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <sstream>

#include <nlohmann/json.hpp>
#include <toml++/toml.h>

#include "nesting_depth.hpp"
#include "toml_layout.hpp"
#include "toml_tree.hpp"

namespace config_writer {

using toml_layout::Statement;

struct TomlDocument::State {
    std::string text;
    toml::table original;
    /// The original values with every edit applied: what the text must parse to.
    toml::table expected;
};

namespace {

using Line = Statement::Kind;

bool starts_with(const TomlPath& path, const TomlPath& prefix) {
    return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

std::string describe(const toml::parse_error& error) {
    const auto& where = error.source().begin;
    return "parse error at line " + std::to_string(where.line) + ", column " + std::to_string(where.column) +
           ": " + std::string(error.description());
}

const toml::node* find(const toml::table& root, const TomlPath& path) {
    const toml::node* node = &root;
    for (const auto& segment : path) {
        const auto* table = node->as_table();
        if (!table) return nullptr;
        node = table->get(segment);
        if (!node) return nullptr;
    }
    return node;
}

bool same(const toml::node& a, const toml::node& b);

bool same_table(const toml::table& a, const toml::table& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
        const toml::node* other = b.get(key.str());
        if (!other || !same(value, *other)) return false;
    }
    return true;
}

bool same(const toml::node& a, const toml::node& b) {
    if (a.type() != b.type()) return false;
    if (const auto* table = a.as_table()) return same_table(*table, *b.as_table());
    if (const auto* array = a.as_array()) {
        const auto* other = b.as_array();
        if (array->size() != other->size()) return false;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!same((*array)[i], (*other)[i])) return false;
        }
        return true;
    }
    if (const auto* number = a.as_floating_point()) {
        const double x = number->get();
        const double y = b.as_floating_point()->get();
        return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    if (const auto* text = a.as_string()) return text->get() == b.as_string()->get();
    if (const auto* integer = a.as_integer()) return integer->get() == b.as_integer()->get();
    if (const auto* boolean = a.as_boolean()) return boolean->get() == b.as_boolean()->get();
    if (const auto* date = a.as_date()) return date->get() == b.as_date()->get();
    if (const auto* time = a.as_time()) return time->get() == b.as_time()->get();
    if (const auto* date_time = a.as_date_time()) return date_time->get() == b.as_date_time()->get();
    return false;
}

std::string line_break_of(const std::string& text) {
    const std::size_t first = text.find('\n');
    return first != std::string::npos && first > 0 && text[first - 1] == '\r' ? "\r\n" : "\n";
}

/// Byte offset just past a statement, making sure a line break ends it.
std::size_t insertion_after(std::string& text, const Statement& statement, const std::string& newline) {
    if (statement.end == statement.content_end) {
        text.insert(statement.end, newline);
        return statement.end + newline.size();
    }
    return statement.end;
}

/// Holds more than a byte-order mark.
bool has_content(const std::string& text) { return text.size() > toml_layout::content_begin(text); }

std::string indentation_of(const std::string& text, const Statement& statement) {
    std::size_t pos = statement.begin;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    return text.substr(statement.begin, pos - statement.begin);
}

/// Erases the statements that define values beneath `path`: dotted keys
/// below it, its sections and theirs (with a blank line where the section
/// stood between two), and with `self` the key/value statement of `path`
/// itself. True when anything went.
bool erase_beneath(std::string& text, const std::vector<Statement>& statements, const TomlPath& path, bool self,
                   bool drop_trailing_blank) {
    std::vector<std::pair<std::size_t, std::size_t>> doomed;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& s = statements[i];
        if (s.kind == Line::key_value && !s.in_array_section && s.section.size() < path.size() &&
            starts_with(s.full_path(), path) && (self || s.full_path().size() > path.size())) {
            doomed.emplace_back(s.begin, s.end);
        } else if (s.is_header() && starts_with(s.key, path)) {
            std::size_t last = i;
            for (std::size_t j = i + 1; j < statements.size() && !statements[j].is_header(); ++j) {
                if (statements[j].kind == Line::key_value) last = j;
            }
            // Do not leave two blank lines where the section stood between
            // them, nor a blank line at the end where it ended the file.
            const bool blank_before = i > 0 && statements[i - 1].kind == Line::blank;
            std::size_t begin = s.begin;
            if (blank_before && last + 1 < statements.size() && statements[last + 1].kind == Line::blank) ++last;
            if (blank_before && last + 1 == statements.size() && drop_trailing_blank) begin = statements[i - 1].begin;
            doomed.emplace_back(begin, statements[last].end);
        }
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) text.erase(it->first, it->second - it->first);
    return !doomed.empty();
}

}  // namespace

TomlDocument::TomlDocument(std::unique_ptr<State> state) : m_state(std::move(state)) {}
TomlDocument::TomlDocument(TomlDocument&&) noexcept = default;
TomlDocument& TomlDocument::operator=(TomlDocument&&) noexcept = default;
TomlDocument::~TomlDocument() = default;

common::Expected<TomlDocument, std::string> TomlDocument::parse(std::string text) {
    if (auto why = toml_too_deep(text)) return common::Unexpected{std::move(*why)};
    try {
        auto state = std::make_unique<State>();
        state->original = toml::parse(text);
        state->expected = state->original;
        state->text = std::move(text);
        return TomlDocument(std::move(state));
    } catch (const toml::parse_error& error) {
        return common::Unexpected{describe(error)};
    } catch (const std::bad_alloc&) {
        return common::Unexpected{std::string(std::strerror(ENOMEM))};
    }
}

TomlDocument::Kind TomlDocument::kind(const TomlPath& path) const {
    const toml::node* node = find(m_state->expected, path);
    if (!node) return Kind::absent;
    const auto* table = node->as_table();
    return table && !table->is_inline() ? Kind::table : Kind::other;
}

std::optional<std::vector<std::string>> TomlDocument::table_keys(const TomlPath& path) const {
    const toml::node* node = find(m_state->original, path);
    const auto* table = node ? node->as_table() : nullptr;
    if (!table || table->is_inline()) return std::nullopt;
    std::vector<std::pair<toml::source_position, std::string>> keys;
    for (const auto& [key, value] : *table) keys.emplace_back(key.source().begin, std::string(key.str()));
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& entry : keys) names.push_back(std::move(entry.second));
    return names;
}

void TomlDocument::set(const TomlPath& table, const std::string& key, const TomlValue& value) {
    // The values the text must come to hold.
    toml::table* target = &m_state->expected;
    for (const auto& segment : table) {
        auto [it, inserted] = target->emplace(segment, toml::table{});
        target = it->second.as_table();
    }
    if (const auto* text = std::get_if<std::string>(&value)) {
        target->insert_or_assign(key, *text);
    } else {
        toml::table inline_table;
        inline_table.is_inline(true);
        for (const auto& [name, entry] : std::get<1>(value)) inline_table.insert_or_assign(name, entry);
        target->insert_or_assign(key, std::move(inline_table));
    }

    std::string& text = m_state->text;
    const std::string newline = line_break_of(text);
    TomlPath path = table;
    path.push_back(key);

    // Whatever defined the old value beneath this key (dotted keys, its
    // own sections) goes; the new value replaces it as a whole.
    auto statements = toml_layout::scan(text);
    if (erase_beneath(text, statements, path, false, false)) statements = toml_layout::scan(text);

    const std::string rendered = toml_layout::render_value(value);
    for (const Statement& s : statements) {
        if (s.kind == Line::key_value && !s.in_array_section && s.full_path() == path) {
            text.replace(s.value_begin, s.content_end - s.value_begin, rendered);
            return;
        }
    }

    const std::string line = toml_layout::render_key(key) + " = " + rendered + newline;
    const Statement* last_key = nullptr;
    const Statement* header = nullptr;
    std::size_t first_header = statements.size();
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& s = statements[i];
        if (s.is_header() && first_header == statements.size()) first_header = i;
        if (s.kind == Line::table_header && s.key == table && !table.empty()) header = &s;
        if (s.kind == Line::key_value && !s.in_array_section && s.section == table) last_key = &s;
    }

    if (table.empty()) {
        if (last_key) {
            std::size_t at = insertion_after(text, *last_key, newline);
            text.insert(at, indentation_of(text, *last_key) + line);
        } else if (first_header < statements.size()) {
            // Above the first header and the comment lines that belong to it.
            std::size_t i = first_header;
            while (i > 0 && statements[i - 1].kind == Line::comment) --i;
            const bool blank_follows = statements[i].kind == Line::blank;
            text.insert(statements[i].begin, blank_follows ? line : line + newline);
        } else {
            if (has_content(text) && text.back() != '\n') text += newline;
            text += line;
        }
        return;
    }

    if (header) {
        if (last_key) {
            std::size_t at = insertion_after(text, *last_key, newline);
            text.insert(at, indentation_of(text, *last_key) + line);
        } else {
            text.insert(insertion_after(text, *header, newline), line);
        }
        return;
    }

    // A table made by dotted keys of an enclosing section: extend them.
    const Statement* last_dotted = nullptr;
    for (const Statement& s : statements) {
        if (s.kind == Line::key_value && !s.in_array_section && s.full_path().size() > table.size() &&
            starts_with(s.full_path(), table) && s.section.size() < table.size()) {
            last_dotted = &s;
        }
    }
    if (last_dotted) {
        TomlPath relative(table.begin() + static_cast<std::ptrdiff_t>(last_dotted->section.size()), table.end());
        relative.push_back(key);
        std::size_t at = insertion_after(text, *last_dotted, newline);
        text.insert(at, indentation_of(text, *last_dotted) + toml_layout::render_path(relative) + " = " +
                            rendered + newline);
        return;
    }

    // A new section: after the last section under the same parent, else at the end.
    const std::string section = "[" + toml_layout::render_path(table) + "]" + newline + line;
    TomlPath parent(table.begin(), table.end() - 1);
    std::optional<std::size_t> last_under_parent;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        if (!parent.empty() && statements[i].is_header() && starts_with(statements[i].key, parent)) {
            last_under_parent = i;
        }
    }
    if (last_under_parent) {
        std::size_t last = *last_under_parent;
        for (std::size_t j = last + 1; j < statements.size() && !statements[j].is_header(); ++j) {
            if (statements[j].kind == Line::key_value) last = j;
        }
        std::size_t at = insertion_after(text, statements[last], newline);
        text.insert(at, newline + section);
        return;
    }
    if (has_content(text) && text.back() != '\n') text += newline;
    if (has_content(text)) text += newline;
    text += section;
}

void TomlDocument::remove(const TomlPath& path) {
    if (path.empty()) return;
    toml::node* parent = const_cast<toml::node*>(find(m_state->expected, TomlPath(path.begin(), path.end() - 1)));
    auto* table = parent ? parent->as_table() : nullptr;
    if (!table || !table->contains(path.back())) return;
    table->erase(path.back());
    erase_beneath(m_state->text, toml_layout::scan(m_state->text), path, true, true);
    // A table that held nothing but what went, and that no header or key of
    // the text names any more (an implicit one), is gone with it.
    TomlPath parent_path(path.begin(), path.end() - 1);
    while (!parent_path.empty()) {
        const toml::node* emptied = find(m_state->expected, parent_path);
        if (!emptied || !emptied->is_table() || !emptied->as_table()->empty()) break;
        try {
            if (find(toml::parse(m_state->text), parent_path)) break;
        } catch (const toml::parse_error&) {
            break;  // render() reports it
        }
        auto* holder = const_cast<toml::node*>(find(m_state->expected, TomlPath(parent_path.begin(), parent_path.end() - 1)));
        holder->as_table()->erase(parent_path.back());
        parent_path.pop_back();
    }
}

std::optional<std::string> TomlDocument::string_at(const TomlPath& path) const {
    const toml::node* node = find(m_state->expected, path);
    if (!node || !node->is_string()) return std::nullopt;
    return node->as_string()->get();
}

bool TomlDocument::is_table(const TomlPath& path) const {
    const toml::node* node = find(m_state->expected, path);
    return node && node->is_table();
}

std::vector<std::string> TomlDocument::keys_of(const TomlPath& path) const {
    std::vector<std::string> keys;
    const toml::node* node = find(m_state->expected, path);
    if (const auto* table = node ? node->as_table() : nullptr) {
        for (const auto& [key, value] : *table) keys.emplace_back(key.str());
    }
    return keys;
}

void TomlDocument::make_implicit(const TomlPath& table) {
    std::string& text = m_state->text;
    auto statements = toml_layout::scan(text);
    for (std::size_t i = 0; i < statements.size(); ++i) {
        const Statement& s = statements[i];
        if (s.kind != Line::table_header || s.key != table) continue;
        for (std::size_t j = i + 1; j < statements.size() && !statements[j].is_header(); ++j) {
            if (statements[j].kind == Line::key_value) return;  // keys of its own: keep the header
        }
        std::size_t first = i;
        while (first > 0 && statements[first - 1].kind == Line::comment) --first;
        std::size_t end = s.end;
        // Do not leave two blank lines where the header stood between them.
        const bool blank_before = first > 0 && statements[first - 1].kind == Line::blank;
        if (blank_before && i + 1 < statements.size() && statements[i + 1].kind == Line::blank) {
            end = statements[i + 1].end;
        }
        text.erase(statements[first].begin, end - statements[first].begin);
        return;
    }
}

common::Expected<std::string, std::string> TomlDocument::render() const {
    try {
        toml::table reread = toml::parse(m_state->text);
        if (!same_table(reread, m_state->expected)) {
            return common::Unexpected{std::string("the edited text would not hold the intended values")};
        }
    } catch (const toml::parse_error& error) {
        return common::Unexpected{"the edited text does not parse: " + describe(error)};
    }
    return m_state->text;
}

namespace {

nlohmann::json toml_value(const toml::node& node) {
    using Json = nlohmann::json;
    if (const auto* table = node.as_table()) {
        Json object = Json::object();
        for (const auto& [key, value] : *table) object[std::string(key.str())] = toml_value(value);
        return object;
    }
    if (const auto* array = node.as_array()) {
        Json list = Json::array();
        for (const auto& element : *array) list.push_back(toml_value(element));
        return list;
    }
    if (const auto* string = node.as_string()) return Json(string->get());
    std::ostringstream text;
    node.visit([&](const auto& value) { text << value; });
    return Json(std::string(1, static_cast<char>('0' + static_cast<int>(node.type()))) + text.str());
}

}  // namespace

std::optional<nlohmann::json> toml_tree(std::string_view text) {
    if (toml_too_deep(text)) return std::nullopt;
    try {
        return toml_value(toml::parse(text));
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

}  // namespace config_writer
