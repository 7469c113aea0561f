#include "config_writer/yaml_reading.hpp"

#include <cstddef>
#include <vector>

#include "yaml_events.hpp"

namespace config_writer {

namespace {

using Type = YamlEvent::Type;

/// A collection being read. `step` is, for a mapping on the path, the index
/// of the key looked up in it.
struct Open {
    bool mapping = false;
    bool on_path = false;
    std::size_t step = 0;
    bool expect_key = true;
    bool key_matched = false;
};

/// A node of `open.back()` has ended: a mapping goes from key to value and back.
void node_ended(std::vector<Open>& open) {
    if (open.empty() || !open.back().mapping) return;
    Open& mapping = open.back();
    if (!mapping.expect_key) mapping.key_matched = false;
    mapping.expect_key = !mapping.expect_key;
}

}  // namespace

namespace {

/// Walks the text's events along `keys`; `found` is called with each node
/// that starts at the end of the path, and with each key of a mapping
/// there (`key` true). False when the text is not one valid document.
template <class Found>
bool walk(std::string_view text, const std::vector<std::string_view>& keys, Found&& found) {
    YamlEvents events(text);
    std::vector<Open> open;
    std::vector<bool> at_end;  // per open collection: it is the node at the path's end
    while (true) {
        auto next = events.next();
        if (!next) return false;
        if (!*next) return true;
        const YamlEvent& event = **next;
        if (event.type == Type::document_start || event.type == Type::document_end) continue;
        if (event.closes()) {
            open.pop_back();
            at_end.pop_back();
            node_ended(open);
            continue;
        }

        // A node begins: the root, a key, or a value.
        Open* parent = open.empty() ? nullptr : &open.back();
        std::optional<std::size_t> step;
        if (parent == nullptr) {
            step = 0;
        } else if (parent->mapping && parent->expect_key) {
            if (at_end.back()) found(event, true);
            parent->key_matched = parent->on_path && parent->step < keys.size() && event.type == Type::scalar &&
                                  is_string_scalar(event) && event.text == keys[parent->step];
        } else if (parent->mapping && parent->key_matched) {
            step = parent->step + 1;
        }
        const bool path_end = step && *step == keys.size();
        if (path_end) found(event, false);

        if (event.opens()) {
            const bool mapping = event.type == Type::mapping_start;
            open.push_back(Open{mapping, mapping && step && *step < keys.size(), step.value_or(0)});
            at_end.push_back(path_end);
            continue;
        }
        node_ended(open);
    }
}

}  // namespace

std::optional<std::string> yaml_string_at(std::string_view text, std::initializer_list<std::string_view> path) {
    if (path.size() == 0) return std::nullopt;
    std::optional<std::string> result;
    const bool read = walk(text, std::vector<std::string_view>(path), [&](const YamlEvent& event, bool key) {
        if (!key && !result && event.type == Type::scalar && is_string_scalar(event)) result = event.text;
    });
    return read ? result : std::nullopt;
}

std::vector<std::string> yaml_keys_at(std::string_view text, std::initializer_list<std::string_view> path) {
    std::vector<std::string> keys;
    bool mapping = false;
    const bool read = walk(text, std::vector<std::string_view>(path), [&](const YamlEvent& event, bool key) {
        if (!key) {
            mapping = mapping || event.type == Type::mapping_start;
        } else if (event.type == Type::scalar && is_string_scalar(event)) {
            keys.push_back(event.text);
        }
    });
    return read && mapping ? keys : std::vector<std::string>{};
}

}  // namespace config_writer
