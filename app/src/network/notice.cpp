/*
 * Turns a release manifest, downloaded or handed in as text, into a Notice or a sentence saying
 * what was wrong. The text is parsed with a callback that lets only the `notice` member of a
 * top-level object through and remembers the first duplicate it meets. Once parsing has ended,
 * that finding is read before the value's shape and member types are checked. The download step
 * puts its own prefix before what the reading step reports.
 */
#include "network/notice.hpp"

#include <optional>
#include <set>
#include <vector>

#include "input_limits.hpp"
#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace app {
namespace {

/// Follows the parser through the document to catch what the finished value
/// can no longer show: a member of the notice, or the notice itself, given
/// twice. It also drops every top-level member but the notice as it is read,
/// so that the rest of the manifest, however large, is never kept.
class DuplicateWatch {
public:
    bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
        // `depth` counts the containers open around the event. The parser
        // reports no end for a container whose member was dropped, so the
        // frames are cut back to it at every event.
        const auto open = static_cast<std::size_t>(depth);
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                // Depth starts at 0 for the outermost container, so {"notice":{}} opens its
                // objects at depths 0 and 1, and the frame pushed below lands at the index equal
                // to its depth.
                cut_to(open);
                const bool object = event == Json::parse_event_t::object_start;
                // A top-level array gets no root frame, so nothing inside it is watched or
                // dropped, and read_notice can still name its type in the error.
                Frame frame{object, m_frames.empty() && object, false, {}, {}};
                // An object is the notice only directly under the root and after the key `notice`.
                // In {"a":{"notice":{}}} the inner object meets two frames and is not watched.
                frame.notice = object && m_frames.size() == 1 && m_frames.back().root &&
                               m_frames.back().last_key == "notice";
                m_frames.push_back(std::move(frame));
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                cut_to(open);
                break;
            case Json::parse_event_t::key: {
                cut_to(open);
                if (m_frames.empty()) {
                    break;
                }
                auto& frame = m_frames.back();
                // Stored even for a member about to be dropped, because the next container start
                // reads it to tell whether it is the notice.
                frame.last_key = parsed.get<std::string>();
                const bool watched = frame.notice || (frame.root && frame.last_key == "notice");
                // The insertion runs for watched keys alone and fails when a key comes a second
                // time, also for members of `notice` that read_notice ignores. The first duplicate
                // found is the one reported.
                if (watched && !frame.keys.insert(frame.last_key).second && !m_duplicate) {
                    m_duplicate = frame.root ? "duplicate member `notice` in the manifest"
                                             : "duplicate member `" + frame.last_key + "` in `notice`";
                }
                // Returning false drops the member, key and value.
                return !frame.root || frame.last_key == "notice";
            }
            case Json::parse_event_t::value:
                break;
        }
        return true;
    }

    [[nodiscard]] const std::optional<std::string>& duplicate() const { return m_duplicate; }

private:
    // Shrinks the stack and never grows it; a new level comes from the push at a container start
    // alone.
    void cut_to(std::size_t open) {
        if (m_frames.size() > open) {
            m_frames.resize(open);
        }
    }

    struct Frame {
        bool object;
        bool root;
        bool notice;
        std::string last_key;
        std::set<std::string> keys;
    };
    // Outermost container first. Frames of dropped containers may linger here until the next
    // start, end or key event cuts them off.
    std::vector<Frame> m_frames;
    std::optional<std::string> m_duplicate;
};

/// A member that must be a string when present.
common::Expected<std::string, std::string> text_member(const Json& notice, const char* key) {
    const auto member = notice.find(key);
    // An absent member gives an empty text, whereas null counts as a wrong type and fails.
    if (member == notice.end()) {
        return std::string();
    }
    if (!member->is_string()) {
        return common::fail(std::string("`") + key + "` in `notice` must be a string, found " + member->type_name());
    }
    return member->get<std::string>();
}

}  // namespace

common::Expected<Notice, std::string> read_notice(std::string_view manifest) {
    DuplicateWatch watch;
    // The callback goes in by reference because its findings are read from `watch` afterwards; a
    // copy would take them with it.
    auto parsed = parse_bounded(common::utf8::decode_lossy(manifest), std::ref(watch));
    if (!parsed) {
        return common::fail(std::move(parsed).error().message);
    }
    const Json document = std::move(parsed).value();
    // Has to come from the watch, since the parsed object holds one value per key and a repeated
    // `notice` would look like a single one.
    if (watch.duplicate()) {
        return common::fail(*watch.duplicate());
    }
    if (!document.is_object()) {
        return common::fail(std::string("the manifest must be an object, found ") + document.type_name());
    }
    const auto member = document.find("notice");
    if (member == document.end() || member->is_null()) {
        return Notice{};
    }
    if (!member->is_object()) {
        return common::fail(std::string("`notice` must be an object, found ") + member->type_name());
    }
    Notice notice;
    if (const auto active = member->find("active"); active != member->end()) {
        if (!active->is_boolean()) {
            return common::fail(std::string("`active` in `notice` must be a boolean, found ") + active->type_name());
        }
        notice.active = active->get<bool>();
    }
    // Each key is paired with a pointer into the local `notice`, and the first member of a wrong
    // type ends the read. With "level": 3 the error is "`level` in `notice` must be a string,
    // found number".
    for (auto [key, field] : {std::pair{"level", &notice.level}, std::pair{"text", &notice.text},
                              std::pair{"link", &notice.link}}) {
        auto value = text_member(*member, key);
        if (!value) {
            return common::fail(std::move(value).error());
        }
        *field = std::move(value).value();
    }
    return notice;
}

common::Expected<Notice, std::string> fetch_notice_from(const std::string& manifest_url,
                                                        std::chrono::milliseconds limit) {
    sys::HttpRequest request;
    request.url = manifest_url;
    request.time_limit = limit;
    request.max_body = limits::manifest_bytes;
    const auto response = sys::http_get(request);
    // The two kinds with a sentence of their own are tested before the general failure, which
    // would otherwise swallow them.
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        return common::fail("无法连接下载站:" + response.failure->description);
    }
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::too_large) {
        return common::fail("公告解析失败:the manifest is larger than " + std::to_string(limits::manifest_bytes) +
                            " bytes");
    }
    if (response.failure) {
        return common::fail("拉取公告失败。");
    }
    auto notice = read_notice(response.body);
    if (!notice) {
        return common::fail("公告解析失败:" + std::move(notice).error());
    }
    return notice;
}

// The four members are written even when empty, so a default Notice gives "active": false and
// three empty strings.
Json to_json(const Notice& notice) {
    return Json{{"active", notice.active}, {"level", notice.level}, {"text", notice.text}, {"link", notice.link}};
}

}  // namespace app
