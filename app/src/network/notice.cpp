#include "network/notice.hpp"

#include <optional>
#include <set>
#include <vector>

#include "sys/http.hpp"
#include "common/utf8.hpp"

namespace app {
namespace {

/// Follows the parser through the document to catch what the finished value
/// can no longer show: a member of the notice, or the notice itself, given twice.
class DuplicateWatch {
public:
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start: {
                const bool object = event == Json::parse_event_t::object_start;
                Frame frame{object, m_frames.empty() && object, false, {}, {}};
                frame.notice = object && m_frames.size() == 1 && m_frames.back().root &&
                               m_frames.back().last_key == "notice";
                m_frames.push_back(std::move(frame));
                break;
            }
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!m_frames.empty()) {
                    m_frames.pop_back();
                }
                break;
            case Json::parse_event_t::key: {
                auto& frame = m_frames.back();
                frame.last_key = parsed.get<std::string>();
                const bool watched = frame.notice || (frame.root && frame.last_key == "notice");
                if (watched && !frame.keys.insert(frame.last_key).second && !m_duplicate) {
                    m_duplicate = frame.root ? "duplicate member `notice` in the manifest"
                                             : "duplicate member `" + frame.last_key + "` in `notice`";
                }
                break;
            }
            case Json::parse_event_t::value:
                break;
        }
        return true;
    }

    [[nodiscard]] const std::optional<std::string>& duplicate() const { return m_duplicate; }

private:
    struct Frame {
        bool object;
        bool root;
        bool notice;
        std::string last_key;
        std::set<std::string> keys;
    };
    std::vector<Frame> m_frames;
    std::optional<std::string> m_duplicate;
};

/// nlohmann's message without its "[json.exception.parse_error.N] " tag.
std::string parser_message(const Json::exception& error) {
    std::string text = error.what();
    if (text.starts_with("[json.exception.")) {
        const auto end = text.find("] ");
        if (end != std::string::npos) {
            text.erase(0, end + 2);
        }
    }
    return text;
}

/// A member that must be a string when present.
common::Expected<std::string, std::string> text_member(const Json& notice, const char* key) {
    const auto member = notice.find(key);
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
    Json document;
    try {
        document = Json::parse(common::utf8::decode_lossy(manifest), std::ref(watch));
    } catch (const Json::exception& error) {
        return common::fail(parser_message(error));
    }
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
    const auto response = sys::http_get(request);
    if (response.failure && response.failure->kind == sys::HttpFailure::Kind::not_started) {
        return common::fail("无法连接下载站:" + response.failure->description);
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

Json to_json(const Notice& notice) {
    return Json{{"active", notice.active}, {"level", notice.level}, {"text", notice.text}, {"link", notice.link}};
}

}  // namespace app
