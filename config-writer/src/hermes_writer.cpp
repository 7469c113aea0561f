// Hermes' config.yaml, edited in place: only the text of the `model` members
// we set changes (or the `model` mapping is added after the last entry), so
// comments, blank lines, quoting, anchors, flow style and document markers
// all stay. The result is read back and must hold exactly the old values
// plus the relay settings before anything is written.

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "config_writer/safe_write.hpp"
#include "config_writer/writers.hpp"
#include "guard.hpp"
#include "relay_checks.hpp"
#include "relay_edits.hpp"
#include "utf8.hpp"
#include "yaml_events.hpp"

namespace config_writer {

namespace {

using Type = YamlEvent::Type;
constexpr std::size_t npos = YamlEvent::npos;

struct Setting {
    const char* key;
    std::string value;
};

/// A root ending in "/anthropic" speaks Anthropic's Messages API, which
/// Hermes asks at the root itself; any other is an OpenAI-style relay whose
/// chat completions Hermes asks under "/v1".
bool speaks_anthropic(const std::string& root) { return root.ends_with("/anthropic"); }

/// The members of `model` we set, in the order they are set.
std::vector<Setting> settings_for(const RelayConfig& config) {
    const bool anthropic = speaks_anthropic(config.base_url);
    std::vector<Setting> settings{{"provider", "custom"},
                                  {"base_url", anthropic ? config.base_url : config.base_url + "/v1"},
                                  {"api_mode", anthropic ? "anthropic_messages" : "chat_completions"},
                                  {"api_key", config.api_key}};
    if (config.model) settings.push_back({"default", *config.model});
    return settings;
}

const Setting* find_setting(const std::vector<Setting>& settings, const YamlEvent& key) {
    if (!is_string_scalar(key)) return nullptr;
    for (const auto& setting : settings) {
        if (key.text == setting.key) return &setting;
    }
    return nullptr;
}

ConfigError unchanged(std::string why) { return ConfigError::yaml(std::move(why) + "; the file is left as it is"); }

// ---- what the file holds, and where ---------------------------------------

/// A mapping as an edit needs it.
struct Place {
    bool flow = false;
    bool empty = true;
    std::size_t mark = npos;      ///< '{' of a flow mapping, the first key of a block one
    std::size_t last_end = npos;  ///< end of the last entry's text
    std::size_t close_end = npos; ///< end of a flow mapping's closing bracket

    /// End of the mapping's whole text.
    [[nodiscard]] std::size_t end() const { return flow ? close_end : last_end; }
};

/// An entry of `model`.
struct Member {
    YamlEvent key;
    std::size_t key_end = npos;
    std::size_t value_begin = npos;
    std::size_t value_end = npos;
    std::vector<std::string> anchors;  ///< defined inside the value
};

struct Plan {
    bool has_root_mapping = false;
    Place root;
    enum class Model { absent, mapping, alias, other };
    Model model = Model::absent;
    std::size_t model_entry = npos;  ///< index of `model` among the root's entries
    std::string model_alias;
    Place model_place;
    std::vector<Member> members;
    std::unordered_set<std::string> aliased;         ///< anchors some alias names
    std::unordered_map<std::string, Type> anchored;  ///< what each anchor is set on, last one wins
};

class Planner {
public:
    explicit Planner(std::string_view text) : m_text(text), m_events(text) {}

    common::Expected<Plan, std::string> run() {
        auto document = next_or_end();
        if (!document) return common::Unexpected{std::move(document).error()};
        if (!*document) return std::move(m_plan);  // no document at all
        auto root = next();
        if (!root) return common::Unexpected{std::move(root).error()};
        if (root->type == Type::mapping_start) {
            m_plan.has_root_mapping = true;
            auto read = root_mapping(*root);
            if (!read) return common::Unexpected{std::move(read).error()};
        } else {
            auto read = node(*root, nullptr);
            if (!read) return common::Unexpected{std::move(read).error()};
        }
        // The document's end, then the stream's (a second document is an error).
        for (;;) {
            auto rest = next_or_end();
            if (!rest) return common::Unexpected{std::move(rest).error()};
            if (!*rest) return std::move(m_plan);
        }
    }

private:
    common::Expected<std::optional<YamlEvent>, std::string> next_or_end() {
        auto event = m_events.next();
        if (event && *event) note(**event);
        return event;
    }

    common::Expected<YamlEvent, std::string> next() {
        auto event = next_or_end();
        if (!event) return common::Unexpected{std::move(event).error()};
        if (!*event) return common::Unexpected{std::string("parse error: the document ends early")};
        return std::move(**event);
    }

    void note(const YamlEvent& event) {
        if (event.type == Type::alias) {
            m_plan.aliased.insert(event.anchor);
        } else if (!event.anchor.empty()) {
            m_plan.anchored[event.anchor] = event.type;
            if (m_anchors) m_anchors->push_back(event.anchor);
        }
    }

    /// Reads the rest of the node that `first` starts; the end of its text
    /// (npos when it has none). Anchors set inside go to `anchors`.
    common::Expected<std::size_t, std::string> node(const YamlEvent& first, std::vector<std::string>* anchors) {
        if (anchors && !first.anchor.empty() && first.type != Type::alias) anchors->push_back(first.anchor);
        if (!first.opens()) return first.end;
        m_anchors = anchors;
        std::size_t end = npos;
        for (std::size_t depth = 1; depth > 0;) {
            auto event = next();
            if (!event) {
                m_anchors = nullptr;
                return common::Unexpected{std::move(event).error()};
            }
            if (event->opens()) ++depth;
            if (event->closes()) --depth;
            if (event->end != npos) end = event->end;
        }
        m_anchors = nullptr;
        return end;
    }

    /// The entries of a mapping whose start event was `start`; `visit` is
    /// called with each key event, the key's end and the value's first event
    /// and reads the value, returning its end.
    template <class Visit>
    common::Expected<Place, std::string> mapping(const YamlEvent& start, Visit&& visit) {
        Place place;
        place.flow = start.flow;
        place.mark = start.mark;
        for (;;) {
            auto key = next();
            if (!key) return common::Unexpected{std::move(key).error()};
            if (key->type == Type::mapping_end) {
                place.close_end = key->end;
                // An entry with nothing written (":" alone) leaves no end:
                // then the mapping ends where the next token starts.
                if (!place.empty && place.last_end == npos) place.last_end = key->mark;
                return place;
            }
            auto key_end = node(*key, nullptr);
            if (!key_end) return common::Unexpected{std::move(key_end).error()};
            auto value = next();
            if (!value) return common::Unexpected{std::move(value).error()};
            auto value_end = visit(*key, *key_end, *value);
            if (!value_end) return common::Unexpected{std::move(value_end).error()};
            place.empty = false;
            place.last_end = *value_end != npos ? *value_end : after_colon(m_text, *key_end);
        }
    }

    common::Expected<bool, std::string> root_mapping(const YamlEvent& start) {
        std::size_t index = 0;
        auto place = mapping(start, [&](const YamlEvent& key, std::size_t, const YamlEvent& value)
                                        -> common::Expected<std::size_t, std::string> {
            const std::size_t entry = index++;
            if (!is_string_scalar(key) || key.text != "model") return node(value, nullptr);
            if (m_plan.model_entry != npos) return common::Unexpected{std::string("the key model appears twice")};
            m_plan.model_entry = entry;
            if (value.type == Type::mapping_start) {
                m_plan.model = Plan::Model::mapping;
                return model_mapping(value);
            }
            m_plan.model = value.type == Type::alias ? Plan::Model::alias : Plan::Model::other;
            m_plan.model_alias = value.anchor;
            return node(value, nullptr);
        });
        if (!place) return common::Unexpected{std::move(place).error()};
        m_plan.root = *place;
        return true;
    }

    common::Expected<std::size_t, std::string> model_mapping(const YamlEvent& start) {
        auto place = mapping(start, [&](const YamlEvent& key, std::size_t key_end, const YamlEvent& value)
                                        -> common::Expected<std::size_t, std::string> {
            Member member{key, key_end, value.begin, npos, {}};
            auto end = node(value, &member.anchors);
            if (!end) return end;
            member.value_end = *end;
            m_plan.members.push_back(std::move(member));
            return *end;
        });
        if (!place) return common::Unexpected{std::move(place).error()};
        m_plan.model_place = *place;
        return place->end();
    }

    std::string_view m_text;
    YamlEvents m_events;
    Plan m_plan;
    std::vector<std::string>* m_anchors = nullptr;
};

// ---- the edit ------------------------------------------------------------

struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

class Editor {
public:
    Editor(std::string_view text, const Plan& plan, const std::vector<Setting>& settings)
        : m_text(text), m_plan(plan), m_settings(settings) {
        const std::size_t first_break = text.find('\n');
        m_break = first_break != npos && first_break > 0 && text[first_break - 1] == '\r' ? "\r\n" : "\n";
    }

    common::Expected<std::string, ConfigError> run() {
        if (m_plan.model == Plan::Model::mapping) {
            auto set = set_members();
            if (!set) return common::Unexpected{std::move(set).error()};
        } else {
            add_model();
        }
        for (const Edit& edit : m_edits) {
            if (edit.begin > edit.end || edit.end > m_text.size()) {
                return common::Unexpected{unchanged("the place for the relay settings cannot be found")};
            }
        }
        std::string out(m_text);
        std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) { return a.begin > b.begin; });
        for (const Edit& edit : m_edits) out.replace(edit.begin, edit.end - edit.begin, edit.text);
        return out;
    }

private:
    [[nodiscard]] std::string indent_of(std::size_t pos) const { return config_writer::indent_of(m_text, pos); }

    std::size_t line_after(std::size_t pos, std::string& lead) const {
        return config_writer::line_after(m_text, pos, m_break, lead);
    }

    /// A blank after a ':' that ends an empty value in flow: libfyaml reads
    /// ":," as missing its comma.
    [[nodiscard]] std::string after_indicator(std::size_t at) const {
        return at != npos && at > 0 && at <= m_text.size() && m_text[at - 1] == ':' ? " " : "";
    }

    void append_entries(const Place& place, const std::vector<const Setting*>& missing) {
        if (missing.empty()) return;
        std::string text;
        if (place.flow) {
            for (const Setting* setting : missing) {
                if (!text.empty() || !place.empty) text += ", ";
                text += std::string(setting->key) + ": " + yaml_string(setting->value, true);
            }
            const std::size_t at = place.empty && place.mark != npos ? place.mark + 1 : place.last_end;
            m_edits.push_back({at, at, after_indicator(at) + text});
            return;
        }
        const std::string indent = indent_of(place.mark);
        const std::size_t at = line_after(place.last_end, text);
        for (const Setting* setting : missing) {
            text += indent + setting->key + ": " + yaml_string(setting->value, false) + m_break;
        }
        m_edits.push_back({at, at, std::move(text)});
    }

    common::Expected<bool, ConfigError> set_members() {
        std::vector<const Setting*> missing;
        for (const Setting& setting : m_settings) {
            const Member* found = nullptr;
            for (const Member& member : m_plan.members) {
                if (find_setting(m_settings, member.key) != &setting) continue;
                if (found) return common::Unexpected{unchanged(std::string("the key model.") + setting.key + " appears twice")};
                found = &member;
            }
            if (!found) {
                missing.push_back(&setting);
                continue;
            }
            for (const std::string& anchor : found->anchors) {
                if (m_plan.aliased.count(anchor)) {
                    return common::Unexpected{unchanged(std::string("model.") + setting.key + " holds the anchor &" +
                                                        anchor + ", which an alias elsewhere uses")};
                }
            }
            replace_value(*found, setting);
        }
        append_entries(m_plan.model_place, missing);
        return true;
    }

    void replace_value(const Member& member, const Setting& setting) {
        std::string value = yaml_string(setting.value, m_plan.model_place.flow);
        const std::size_t colon = after_colon(m_text, member.key_end);
        if (member.value_begin == npos || member.value_end == npos) {
            // Nothing written for the value: it goes after the key's colon.
            if (colon != member.key_end) {
                m_edits.push_back({colon, colon, " " + value});
            } else {
                m_edits.push_back({member.key_end, member.key_end, ": " + value});
            }
            return;
        }
        // A block scalar's text ends with its line break; keep one.
        const std::string_view old = m_text.substr(member.value_begin, member.value_end - member.value_begin);
        if (!old.empty() && old.back() == '\n') value += m_break;
        // A value that started on a line of its own now follows its key,
        // unless a comment stands between them.
        std::size_t begin = member.value_begin;
        if (colon != member.key_end && colon < begin &&
            m_text.substr(colon, begin - colon).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            begin = colon;
            value = " " + value;
        }
        m_edits.push_back({begin, member.value_end, std::move(value)});
    }

    void add_model() {
        const Place& root = m_plan.root;
        if (root.flow) {
            std::string text = root.empty ? "model: {" : ", model: {";
            for (std::size_t i = 0; i < m_settings.size(); ++i) {
                text += (i ? ", " : "") + std::string(m_settings[i].key) + ": " + yaml_string(m_settings[i].value, true);
            }
            text += "}";
            const std::size_t at = root.empty && root.mark != npos ? root.mark + 1 : root.last_end;
            m_edits.push_back({at, at, after_indicator(at) + text});
            return;
        }
        std::string text;
        const std::size_t at = line_after(root.last_end, text);
        const std::string indent = indent_of(root.mark);
        text += indent + "model:" + m_break;
        for (const Setting& setting : m_settings) {
            text += indent + "  " + setting.key + ": " + yaml_string(setting.value, false) + m_break;
        }
        m_edits.push_back({at, at, std::move(text)});
    }

    std::string_view m_text;
    const Plan& m_plan;
    const std::vector<Setting>& m_settings;
    std::string m_break;
    std::vector<Edit> m_edits;
};

// ---- the check -------------------------------------------------------------

struct Mismatch {};

/// Reads the edited text beside the old one, event by event: every node must
/// be the same (type, tag, anchor, text, plain or not) but for the settings,
/// which must read back as exactly their strings.
class Check {
public:
    Check(std::string_view before, std::string_view after, const Plan& plan, const std::vector<Setting>& settings)
        : m_old(before), m_new(after), m_plan(plan), m_settings(settings) {}

    bool run() {
        try {
            if (m_plan.has_root_mapping) {
                same_until_root();
            } else {
                expect(pull(m_new), Type::document_start);
                expect(pull(m_new), Type::mapping_start);
            }
            entries();
            if (m_plan.model == Plan::Model::absent) new_model();
            const YamlEvent end = pull(m_new);
            expect(end, Type::mapping_end);
            if (!m_plan.has_root_mapping) {
                expect(pull(m_new), Type::document_end);
                auto rest = m_new.next();
                return rest && !*rest;
            }
            // The document's end and the stream's, alike.
            for (;;) {
                auto a = m_old.next();
                auto b = m_new.next();
                if (!a || !b) return false;
                if (!*a && !*b) return true;
                if (!*a || !*b || !same(**a, **b)) return false;
            }
        } catch (const Mismatch&) {
            return false;
        }
    }

private:
    static YamlEvent pull(YamlEvents& events) {
        auto event = events.next();
        if (!event || !*event) throw Mismatch{};
        return std::move(**event);
    }

    static void expect(const YamlEvent& event, Type type) {
        if (event.type != type) throw Mismatch{};
    }

    static bool same(const YamlEvent& a, const YamlEvent& b) {
        if (a.type != b.type || a.tag != b.tag || a.anchor != b.anchor) return false;
        return a.type != Type::scalar || (a.text == b.text && a.plain == b.plain);
    }

    void expect_string(const std::string& text) {
        const YamlEvent event = pull(m_new);
        if (!is_string_scalar(event) || event.text != text || !event.anchor.empty()) throw Mismatch{};
    }

    void same_node(const YamlEvent& a, const YamlEvent& b) {
        if (!same(a, b)) throw Mismatch{};
        for (std::size_t depth = a.opens() ? 1 : 0; depth > 0;) {
            const YamlEvent x = pull(m_old);
            const YamlEvent y = pull(m_new);
            if (!same(x, y)) throw Mismatch{};
            if (x.opens()) ++depth;
            if (x.closes()) --depth;
        }
    }

    void skip_node(const YamlEvent& a) {
        for (std::size_t depth = a.opens() ? 1 : 0; depth > 0;) {
            const YamlEvent x = pull(m_old);
            if (x.opens()) ++depth;
            if (x.closes()) --depth;
        }
    }

    void same_until_root() {
        const YamlEvent a = pull(m_old);
        const YamlEvent b = pull(m_new);
        expect(a, Type::document_start);
        expect(b, Type::document_start);
        same_node_start(pull(m_old), pull(m_new), Type::mapping_start);
    }

    void same_node_start(const YamlEvent& a, const YamlEvent& b, Type type) {
        expect(a, type);
        if (!same(a, b)) throw Mismatch{};
    }

    /// The root's entries as the old text has them.
    void entries() {
        if (!m_plan.has_root_mapping) return;
        for (std::size_t index = 0;; ++index) {
            const YamlEvent key = pull(m_old);
            if (key.type == Type::mapping_end) return;
            same_node(key, pull(m_new));
            const YamlEvent a = pull(m_old);
            const YamlEvent b = pull(m_new);
            if (index == m_plan.model_entry && m_plan.model == Plan::Model::mapping) {
                model(a, b);
            } else {
                same_node(a, b);
            }
        }
    }

    void model(const YamlEvent& a, const YamlEvent& b) {
        same_node_start(a, b, Type::mapping_start);
        std::vector<const Setting*> seen;
        for (;;) {
            const YamlEvent key = pull(m_old);
            if (key.type == Type::mapping_end) break;
            same_node(key, pull(m_new));
            const Setting* setting = find_setting(m_settings, key);
            const YamlEvent value = pull(m_old);
            if (setting) {
                skip_node(value);
                expect_string(setting->value);
                seen.push_back(setting);
            } else {
                same_node(value, pull(m_new));
            }
        }
        for (const Setting& setting : m_settings) {
            if (std::find(seen.begin(), seen.end(), &setting) != seen.end()) continue;
            expect_string(setting.key);
            expect_string(setting.value);
        }
        expect(pull(m_new), Type::mapping_end);
    }

    void new_model() {
        expect_string("model");
        expect(pull(m_new), Type::mapping_start);
        for (const Setting& setting : m_settings) {
            expect_string(setting.key);
            expect_string(setting.value);
        }
        expect(pull(m_new), Type::mapping_end);
    }

    YamlEvents m_old;
    YamlEvents m_new;
    const Plan& m_plan;
    const std::vector<Setting>& m_settings;
};

std::string new_file(const std::vector<Setting>& settings) {
    std::string text = "model:\n";
    for (const Setting& setting : settings) text += "  " + std::string(setting.key) + ": " + yaml_string(setting.value, false) + "\n";
    return text;
}

}  // namespace

common::Expected<std::string, ConfigError> edit_hermes_text(const std::optional<std::string>& current,
                                                            const RelayConfig& config) {
    const std::vector<Setting> settings = settings_for(config);
    for (const Setting& setting : settings) {
        if (!utf8::is_valid(setting.value)) return common::Unexpected{unchanged("a relay setting is not UTF-8 text")};
    }
    const bool blank = !current || utf8::is_blank(*current);
    const std::string before = blank ? std::string() : *current;
    auto plan = Planner(before).run();
    if (!plan) return common::Unexpected{ConfigError::yaml(std::move(plan).error())};
    std::string after;
    if (blank) {
        after = new_file(settings);
    } else {
        if (!plan->has_root_mapping) {
            return common::Unexpected{ConfigError::shape("hermes config.yaml 顶层不是 mapping")};
        }
        if (plan->model == Plan::Model::alias) {
            const auto target = plan->anchored.find(plan->model_alias);
            if (target != plan->anchored.end() && target->second == Type::mapping_start) {
                return common::Unexpected{unchanged("model is the alias *" + plan->model_alias +
                                                    " of a mapping written elsewhere, which this edit would change too")};
            }
            return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
        }
        if (plan->model == Plan::Model::other) {
            return common::Unexpected{ConfigError::shape("hermes config.yaml 的 model 不是 mapping")};
        }
        auto edited = Editor(before, *plan, settings).run();
        if (!edited) return common::Unexpected{std::move(edited).error()};
        after = std::move(*edited);
    }
    if (!Check(before, after, *plan, settings).run()) {
        return common::Unexpected{unchanged("the edited text would not read back as the old values plus the relay settings")};
    }
    return after;
}

WriteResult write_hermes_relay(const std::filesystem::path& path, const RelayConfig& config) {
    return guarded<WriteResult>([&]() -> WriteResult {
        if (auto refused = relay_with_nul(config)) return common::Unexpected{std::move(*refused)};
        return safe_update(path, [&](const std::optional<std::string>& current) { return edit_hermes_text(current, config); });
    });
}

}  // namespace config_writer
