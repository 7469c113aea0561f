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

std::optional<std::string> yaml_string_at(std::string_view text, std::initializer_list<std::string_view> path) {
    if (path.size() == 0) return std::nullopt;
    const std::vector<std::string_view> keys(path);
    YamlEvents events(text);
    std::vector<Open> open;
    std::optional<std::string> found;
    while (true) {
        auto next = events.next();
        if (!next) return std::nullopt;
        if (!*next) break;
        const YamlEvent& event = **next;
        if (event.type == Type::document_start || event.type == Type::document_end) continue;
        if (event.closes()) {
            open.pop_back();
            node_ended(open);
            continue;
        }

        // A node begins: the root, a key, or a value.
        Open* parent = open.empty() ? nullptr : &open.back();
        std::optional<std::size_t> step;
        if (parent == nullptr) {
            step = 0;
        } else if (parent->mapping && parent->expect_key) {
            parent->key_matched = parent->on_path && event.type == Type::scalar && is_string_scalar(event) &&
                                  event.text == keys[parent->step];
        } else if (parent->mapping && parent->key_matched) {
            step = parent->step + 1;
        }

        if (event.opens()) {
            const bool mapping = event.type == Type::mapping_start;
            open.push_back(Open{mapping, mapping && step && *step < keys.size(), step.value_or(0)});
            continue;
        }
        if (step && *step == keys.size() && event.type == Type::scalar && is_string_scalar(event) && !found) {
            found = event.text;
        }
        node_ended(open);
    }
    return found;
}

}  // namespace config_writer
