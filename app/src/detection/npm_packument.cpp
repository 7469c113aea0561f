/*
 * Extracts the few fields the update check needs from an npm metadata document, without building
 * the whole JSON tree. The body is made valid UTF-8 and fed to an event-driven parser, whose
 * callbacks track the current position as a path of member names and store what matches. The
 * result goes to the caller by move, or nothing does when parsing fails or the root is not an
 * object. A separate comparison decides whether one release is newer than another.
 */
#include "detection/npm_packument.hpp"

#include <vector>

#include "common/utf8.hpp"
#include "engine/node_requirements.hpp"
#include "json.hpp"

namespace app {
namespace {

/// Follows the path of member names from the root and keeps the three
/// fields; every other value is read past without being built.
class PackumentReader {
public:
    // The callbacks return true to keep the parser going. Values other than strings pass null,
    // which `scalar` ignores.
    bool null() { return scalar(nullptr); }
    bool boolean(bool) { return scalar(nullptr); }
    bool number_integer(Json::number_integer_t) { return scalar(nullptr); }
    bool number_unsigned(Json::number_unsigned_t) { return scalar(nullptr); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return scalar(nullptr); }
    bool binary(Json::binary_t&) { return scalar(nullptr); }
    bool string(Json::string_t& value) { return scalar(&value); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t& name) {
        if (!on_path()) {
            return true;
        }
        // Overwrites the slot that `open` added for this object, so the next sibling replaces the
        // previous name and the path keeps its length.
        m_path.back() = name;
        if (m_path.size() == 2 && m_path[0] == "versions") {
            m_found.versions.insert(name);
        } else if (m_path.size() == 4 && m_path[0] == "versions" && m_path[2] == "optionalDependencies") {
            // Indexing creates the entry with an empty value, so the dependency's name is recorded
            // even if its value turns out not to be a string.
            m_found.optional_dependencies[m_path[1]][name];
        }
        return true;
    }

    [[nodiscard]] bool root_is_object() const { return m_root_is_object; }
    [[nodiscard]] Packument take() { return std::move(m_found); }

private:
    /// The current value lies in objects all the way from the root.
    [[nodiscard]] bool on_path() const { return m_depth > 0 && m_path.size() == m_depth; }

    bool scalar(const std::string* value) {
        if (!on_path() || !value) {
            return true;
        }
        if (m_path.size() == 2 && m_path[0] == "dist-tags" && m_path[1] == "latest") {
            m_found.latest = *value;
        } else if (m_path.size() == 4 && m_path[0] == "versions" && m_path[2] == "optionalDependencies") {
            m_found.optional_dependencies[m_path[1]][m_path[3]] = *value;
        }
        return true;
    }

    bool open(bool object) {
        if (m_depth == 0) {
            m_root_is_object = object;
        }
        // Depth counts arrays too, while the path grows for objects alone. In {"a":[{"b":1}]} the
        // array makes the depth 2 with one name; the inner object makes it 3, the sizes no longer
        // match, and "b" is ignored.
        ++m_depth;
        // Inside an array no member name applies: the path stops there.
        if (object && m_path.size() + 1 == m_depth) {
            m_path.emplace_back();
        }
        return true;
    }

    bool close() {
        // Must run before the depth drops: equal sizes mean that the level now closing added a
        // name.
        if (m_path.size() == m_depth) {
            m_path.pop_back();
        }
        --m_depth;
        return true;
    }

    std::size_t m_depth = 0;
    bool m_root_is_object = false;
    /// The member names from the root down to the current object.
    std::vector<std::string> m_path;
    Packument m_found;
};

}  // namespace

std::optional<Packument> read_packument(std::string_view body) {
    // Declared outside the branch because `body` may view it until parsing ends.
    std::string decoded;
    if (!common::utf8::is_valid(body)) {
        decoded = common::utf8::decode_lossy(body);
        body = decoded;
    }
    PackumentReader reader;
    if (!sax_parse_bounded(body, reader) || !reader.root_is_object()) {
        return std::nullopt;
    }
    return reader.take();
}

bool newer_release(std::string_view installed, std::string_view candidate) {
    const auto have = engine::release_version(installed);
    const auto offered = engine::release_version(candidate);
    // If either text is not a version that release_version accepts, the answer is false, so no
    // update is offered.
    return have && offered && *offered > *have;
}

}  // namespace app
