/*
 * Turns YAML text into a tree of YamlNode values copied out of yaml-cpp's own nodes. read_yaml
 * first asks yaml_runaway about the raw text, then lets yaml-cpp parse it, and convert copies the
 * one document recursively, an alias as a full copy of what it names. Limits hit on the way are
 * thrown as TooLarge and, like yaml-cpp's exceptions, come back from read_yaml as error strings.
 */
#include <yaml-cpp/yaml.h>

#include "config_writer/yaml_document.hpp"
#include "utf8.hpp"
#include "yaml_event_budget.hpp"

namespace config_writer {

namespace {

// Expanding aliases can multiply a small file (nested aliases double per
// level); refuse beyond this many nodes instead of exhausting memory.
constexpr std::size_t node_budget = 1'000'000;
// The root is depth 0 and only a greater depth than this is refused, so 401 levels pass here; the
// bound limits how deep convert recurses on the stack.
constexpr int max_depth = 400;

struct TooLarge {
    std::string why;
};

/// yaml-cpp decodes the escapes "\\N" and "\\_" to the bare bytes 0x85 and
/// 0xA0 rather than UTF-8. The text read was UTF-8, so a byte that starts no
/// sequence came from one of them: it becomes the character it stands for.
std::string repair_escapes(const std::string& scalar) {
    if (utf8::is_valid(scalar)) return scalar;
    std::string out;
    std::size_t pos = 0;
    while (pos < scalar.size()) {
        const std::size_t start = pos;
        char32_t c = 0;
        if (utf8::decode(scalar, pos, c)) {
            out.append(scalar, start, pos - start);
        } else {
            // The cast keeps the byte from turning negative where char is signed: 0x85 must become
            // U+0085, written as C2 85. This counts on a failed decode leaving `pos` on the bad
            // byte.
            utf8::append(out, static_cast<unsigned char>(scalar[pos++]));
        }
    }
    return out;
}

// `budget` is shared by the whole walk, so an aliased node costs its full size each time it is
// reached.
YamlNode convert(const YAML::Node& node, std::size_t& budget, int depth) {
    if (budget-- == 0) throw TooLarge{"document too large once aliases are expanded"};
    if (depth > max_depth) throw TooLarge{"document nested too deeply"};
    YamlNode out;
    out.tag = node.Tag();
    switch (node.Type()) {
        case YAML::NodeType::Scalar:
            out.kind = YamlNode::Kind::scalar;
            out.scalar = repair_escapes(node.Scalar());
            break;
        case YAML::NodeType::Sequence:
            out.kind = YamlNode::Kind::sequence;
            for (const auto& item : node) out.items.push_back(convert(item, budget, depth + 1));
            break;
        case YAML::NodeType::Map:
            out.kind = YamlNode::Kind::mapping;
            for (const auto& entry : node) {
                YamlNode key = convert(entry.first, budget, depth + 1);
                YamlNode value = convert(entry.second, budget, depth + 1);
                out.entries.emplace_back(std::move(key), std::move(value));
            }
            break;
        default:
            out.kind = YamlNode::Kind::null;
            break;
    }
    return out;
}

}  // namespace

YamlNode YamlNode::string(std::string text) {
    YamlNode node;
    node.kind = Kind::scalar;
    node.tag = "!";
    node.scalar = std::move(text);
    return node;
}

YamlNode YamlNode::mapping() {
    YamlNode node;
    node.kind = Kind::mapping;
    node.tag = "?";
    return node;
}

// A plain key matches by its text whatever type it would read as: "1" finds both `1:` and `"1":`.
// The first match wins, and the pointer lasts only until `entries` changes.
YamlNode* YamlNode::find(const std::string& key) {
    for (auto& [name, value] : entries) {
        const bool is_string = name.tag == "?" || name.tag == "!" || name.tag == "tag:yaml.org,2002:str";
        if (name.kind == Kind::scalar && is_string && name.scalar == key) return &value;
    }
    return nullptr;
}

common::Expected<YamlNode, std::string> read_yaml(const std::string& text) {
    // Has to come before LoadAll, since convert's limits apply only once yaml-cpp has parsed the
    // text.
    if (auto why = yaml_runaway(text)) return common::Unexpected{std::move(*why)};
    try {
        std::vector<YAML::Node> documents = YAML::LoadAll(text);
        if (documents.size() > 1) {
            return common::Unexpected{std::string("the file holds more than one document")};
        }
        if (documents.empty()) return YamlNode{};
        std::size_t budget = node_budget;
        return convert(documents.front(), budget, 0);
    } catch (const YAML::Exception& error) {
        return common::Unexpected{std::string(error.what())};
    } catch (const TooLarge& error) {
        return common::Unexpected{error.why};
    }
}

}  // namespace config_writer
