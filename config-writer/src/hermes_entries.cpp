// Hermes' config.yaml with relays side by side, in the form Hermes' own
// provider picker writes: each relay is an entry of the `providers` mapping
// (name, base_url, api_key, api_mode, default_model) and `model.provider`
// names the one in use as "custom:<id>". The file is edited in place: only
// the text of the members set, added or removed changes, so comments, blank
// lines, quoting, anchors and the user's own providers stay byte for byte.
// The result is read back and must hold exactly the old document with these
// changes before anything is written.

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "config_writer/relay_entries.hpp"
#include "config_writer/safe_write.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "utf8.hpp"
#include "yaml_tree_edits.hpp"

namespace config_writer {

namespace {

using Type = YamlEvent::Type;
using Text = common::Expected<std::string, ConfigError>;
using yaml_tree::Changes;
using yaml_tree::Entry;
using yaml_tree::Node;
using yaml_tree::unchanged;

/// A root ending in "/anthropic" speaks Anthropic's Messages API, which
/// Hermes asks at the root itself; any other is an OpenAI-style relay whose
/// chat completions Hermes asks under "/v1".
bool speaks_anthropic(const std::string& root) { return root.ends_with("/anthropic"); }

std::string api_mode_of(const RelayConfig& config) {
    return speaks_anthropic(config.base_url) ? "anthropic_messages" : "chat_completions";
}

/// What `model.provider` says, as Hermes compares names: trimmed, lower
/// case, blanks as '-'.
std::string provider_name(Node* model, Changes& changes) {
    if (!model || !model->is_mapping()) return {};
    auto found = changes.find(*model, "provider", "model.provider");
    if (!found || !*found || !is_string_scalar((*found)->value.event)) return {};
    std::string name(utf8::trim((*found)->value.event.text));
    for (char& c : name) c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

/// A string member of a mapping as read, when it is one.
std::optional<std::string> string_member(Node& map, const char* key, Changes& changes) {
    auto found = changes.find(map, key, key);
    if (!found || !*found || (*found)->value.fresh || !is_string_scalar((*found)->value.event)) return std::nullopt;
    return (*found)->value.event.text;
}

/// `model` of the root as the edits need it: a mapping, or nothing when absent.
common::Expected<Node*, ConfigError> model_of(Node& root, Changes& changes, const std::unordered_set<std::string>& aliased,
                                              const std::vector<std::string>& mapping_anchors) {
    auto found = changes.find(root, "model", "model");
    if (!found) return common::Unexpected{std::move(found).error()};
    if (!*found) return static_cast<Node*>(nullptr);
    Node& model = (*found)->value;
    if (model.event.type == Type::alias) {
        if (aliased.count(model.event.anchor) &&
            std::find(mapping_anchors.begin(), mapping_anchors.end(), model.event.anchor) != mapping_anchors.end()) {
            return common::Unexpected{unchanged("model is the alias *" + model.event.anchor +
                                                " of a mapping written elsewhere, which this edit would change too")};
        }
        return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
    }
    if (!model.is_mapping()) return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
    return &model;
}

/// Anchors set on mappings anywhere in the document.
void mapping_anchors_in(const Node& node, std::vector<std::string>& anchors) {
    if (node.event.type == Type::mapping_start && !node.event.anchor.empty()) anchors.push_back(node.event.anchor);
    for (const Entry& entry : node.entries) {
        mapping_anchors_in(entry.key, anchors);
        mapping_anchors_in(entry.value, anchors);
    }
    for (const Node& item : node.items) mapping_anchors_in(item, anchors);
}

class Relays {
public:
    Relays(Node& root, const std::unordered_set<std::string>& aliased) : m_root(root), m_aliased(aliased), m_changes(aliased) {
        mapping_anchors_in(root, m_mapping_anchors);
    }

    /// The relay's entry added or updated, and `model` pointed at it.
    std::optional<ConfigError> point(const RelayEntry& relay) {
        const std::string mode = api_mode_of(relay.config);
        auto model = model_of(m_root, m_changes, m_aliased, m_mapping_anchors);
        if (!model) return std::move(model).error();
        // Hermes' own switch leaves no address or key of a custom endpoint in
        // `model`: they belong to the entries now. Those earlier versions wrote
        // for their one relay go too: that relay is a saved one with its own
        // entry (this one, when it is the same relay), never a second copy.
        if (*model) {
            const std::string was = provider_name(*model, m_changes);
            if (was == "custom" || was.starts_with("custom:")) {
                for (const char* key : {"base_url", "api_key"}) {
                    if (auto refused = m_changes.remove(**model, key, std::string("model.") + key)) return refused;
                }
            }
        } else {
            auto made = m_changes.new_mapping(m_root, "model", "model");
            if (!made) return std::move(made).error();
            model = *made;
        }
        Node& selector = **model;
        if (auto refused = m_changes.set(selector, "provider", "custom:" + relay.id, "model.provider")) return refused;
        if (relay.config.model) {
            if (auto refused = m_changes.set(selector, "default", *relay.config.model, "model.default")) return refused;
        }
        if (auto refused = m_changes.set(selector, "api_mode", mode, "model.api_mode")) return refused;

        auto providers = providers_for_writing();
        if (!providers) return std::move(providers).error();
        const std::string where = "providers." + relay.id;
        auto entry = m_changes.find(**providers, relay.id, where);
        if (!entry) return std::move(entry).error();
        Node* fields = nullptr;
        if (!*entry || yaml_tree::empty_value((*entry)->value)) {
            auto made = m_changes.new_mapping(**providers, relay.id, where);
            if (!made) return std::move(made).error();
            fields = *made;
        } else if ((*entry)->value.is_mapping()) {
            fields = &(*entry)->value;
        } else {
            return ConfigError::shape("hermes config.yaml 的 " + where + " 不是 mapping");
        }
        const bool anthropic = speaks_anthropic(relay.config.base_url);
        const std::string base_url = anthropic ? relay.config.base_url : relay.config.base_url + "/v1";
        for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"name", &relay.name},
                                         {"base_url", &base_url},
                                         {"api_key", &relay.config.api_key},
                                         {"api_mode", &mode}}) {
            if (auto refused = m_changes.set(*fields, key, *value, where + "." + key)) return refused;
        }
        if (relay.config.model) {
            if (auto refused = m_changes.set(*fields, "default_model", *relay.config.model, where + ".default_model")) {
                return refused;
            }
        }
        return std::nullopt;
    }

    /// The entry `id` taken out; a `model` that used it pointed at
    /// `fallback`, or left without a provider when there is none.
    std::optional<ConfigError> remove(const std::string& id, const std::function<bool(const std::string&)>& is_removed,
                                      const std::optional<RelayEntry>& fallback) {
        bool had_entries = false;
        auto providers = providers_as_read();
        if (!providers) return std::move(providers).error();
        if (*providers) {
            had_entries = !(*providers)->entries.empty();
            if (auto refused = m_changes.remove(**providers, id, "providers." + id)) return refused;
        }

        auto model = model_of(m_root, m_changes, m_aliased, m_mapping_anchors);
        if (!model) return std::move(model).error();
        if (*model) {
            const std::string was = provider_name(*model, m_changes);
            bool pointed = was == "custom:" + id || was == id;
            if (was == "custom") {
                const auto address = string_member(**model, "base_url", m_changes);
                pointed = address && is_removed(*address);
            }
            if (pointed && fallback) {
                if (auto refused = point(*fallback)) return refused;
            } else if (pointed) {
                for (const char* key : {"provider", "api_mode", "base_url", "api_key"}) {
                    if (auto refused = m_changes.remove(**model, key, std::string("model.") + key)) return refused;
                }
                // A `model` left with nothing goes too: an empty one would read as null.
                if (std::none_of((*model)->entries.begin(), (*model)->entries.end(),
                                 [](const Entry& e) { return !e.removed; })) {
                    if (auto refused = m_changes.remove(m_root, "model", "model")) return refused;
                }
            }
        }

        // A `providers` left with no entry goes with its last one.
        auto left = providers_as_read();
        if (left && *left && had_entries &&
            std::none_of((*left)->entries.begin(), (*left)->entries.end(), [](const Entry& e) { return !e.removed; })) {
            if (auto refused = m_changes.remove(m_root, "providers", "providers")) return refused;
        }
        return std::nullopt;
    }

private:
    /// `providers` when it is a mapping; nothing when absent or empty.
    common::Expected<Node*, ConfigError> providers_as_read() {
        auto found = m_changes.find(m_root, "providers", "providers");
        if (!found) return common::Unexpected{std::move(found).error()};
        if (!*found || yaml_tree::empty_value((*found)->value)) return static_cast<Node*>(nullptr);
        if (!(*found)->value.is_mapping()) {
            return common::Unexpected{ConfigError::shape("hermes config.yaml 的 providers 不是 mapping")};
        }
        return &(*found)->value;
    }

    /// `providers` as a mapping, made when absent or empty.
    common::Expected<Node*, ConfigError> providers_for_writing() {
        auto providers = providers_as_read();
        if (!providers || *providers) return providers;
        return m_changes.new_mapping(m_root, "providers", "providers");
    }

    Node& m_root;
    const std::unordered_set<std::string>& m_aliased;
    Changes m_changes;
    std::vector<std::string> m_mapping_anchors;
};

/// The document `current` with `change` made to its relays, read back and
/// checked before it is given out.
Text changed_text(const std::optional<std::string>& current, const std::function<std::optional<ConfigError>(Relays&)>& change) {
    const bool blank = !current || utf8::is_blank(*current);
    const std::string before = blank ? std::string() : *current;
    std::unordered_set<std::string> aliased;
    auto read = yaml_tree::read(before, &aliased);
    if (!read) return common::Unexpected{ConfigError::yaml(std::move(read).error())};
    if (!blank && (!*read || (*read)->event.type != Type::mapping_start)) {
        return common::Unexpected{ConfigError::shape("hermes config.yaml 顶层不是 mapping")};
    }
    Node root = blank ? yaml_tree::made_mapping() : std::move(**read);
    Relays relays(root, aliased);
    if (auto refused = change(relays)) return common::Unexpected{std::move(*refused)};
    auto after = yaml_tree::written_text(before, root);
    if (!after) return common::Unexpected{unchanged("the place for the relay settings cannot be found")};
    auto again = yaml_tree::read(*after, nullptr);
    if (!again || !*again || !yaml_tree::same_tree(root, **again)) {
        return common::Unexpected{unchanged("the edited text would not read back as the old values plus the relay settings")};
    }
    return std::move(*after);
}

}  // namespace

Text point_hermes_text(const std::optional<std::string>& current, const RelayEntry& relay) {
    if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
    for (const std::string* text : {&relay.name, &relay.config.base_url, &relay.config.api_key}) {
        if (!utf8::is_valid(*text)) return common::Unexpected{unchanged("a relay setting is not UTF-8 text")};
    }
    if (relay.config.model && !utf8::is_valid(*relay.config.model)) {
        return common::Unexpected{unchanged("a relay setting is not UTF-8 text")};
    }
    return changed_text(current, [&](Relays& relays) { return relays.point(relay); });
}

Text remove_hermes_text(const std::optional<std::string>& current, const std::string& id,
                        const std::function<bool(const std::string&)>& is_removed,
                        const std::optional<RelayEntry>& fallback) {
    if (fallback) {
        if (auto refused = refused_entry(*fallback)) return common::Unexpected{std::move(*refused)};
    }
    if (!current) return common::Unexpected{nothing_to_remove()};
    if (utf8::is_blank(*current)) return *current;
    return changed_text(current, [&](Relays& relays) { return relays.remove(id, is_removed, fallback); });
}

WriteResult point_hermes(const std::filesystem::path& path, const RelayEntry& relay) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = refused_entry(relay)) return common::Unexpected{std::move(*refused)};
        return safe_update(path, [&](const std::optional<std::string>& current) { return point_hermes_text(current, relay); });
    });
}

WriteResult remove_hermes_entry(const std::filesystem::path& path, const std::string& id,
                                const std::function<bool(const std::string&)>& is_removed,
                                const std::optional<RelayEntry>& fallback) {
    return guarded<WriteResult>([&]() -> WriteResult {
        return safe_update(path, [&](const std::optional<std::string>& current) {
            return remove_hermes_text(current, id, is_removed, fallback);
        });
    });
}

}  // namespace config_writer
