#include "shell/page_events.hpp"

#include <gtest/gtest.h>

namespace {

using app::Json;

/// The two string literals of an event script, read back as JSON.
std::pair<std::string, std::string> literals(const std::string& script) {
    const std::string head = "if (window.__harbix) window.__harbix.emit(";
    const std::string middle = ", JSON.parse(";
    const std::string tail = "));";
    EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    const std::string inner = script.substr(head.size(), script.size() - head.size() - tail.size());
    // The channel literal ends at the first unescaped quote followed by the separator.
    const auto at = inner.find("\"" + middle);
    EXPECT_NE(at, std::string::npos) << script;
    return {Json::parse(inner.substr(0, at + 1)).get<std::string>(),
            Json::parse(inner.substr(at + 1 + middle.size())).get<std::string>()};
}

TEST(PageEventsTest, TheScriptHandsChannelAndPayloadToThePage) {
    EXPECT_EQ(app::event_script("install-log", Json{{"kind", "done"}, {"ok", true}}),
              R"(if (window.__harbix) window.__harbix.emit("install-log", JSON.parse("{\"kind\":\"done\",\"ok\":true}"));)");
}

TEST(PageEventsTest, NoTextInsideTheEventCanEndItsLiteralOrReadAsScript) {
    const Json payloads[] = {
        Json{{"kind", "log"}, {"line", "\"));alert(1);//"}},
        Json{{"kind", "log"}, {"line", "</script><script>alert(1)</script>"}},
        Json{{"kind", "log"}, {"line", "a\u2028b\u2029c\\\n\r\t\x01 正在确认安装结果… ✗"}},
        Json{{"kind", "log"}, {"line", std::string("bad \xff\xfe utf-8")}},
        Json::array({1, 2.5, nullptr, false}),
    };
    for (const Json& payload : payloads) {
        const std::string script = app::event_script("install-log", payload);
        for (const char c : script) {
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) << script;
        }
        const auto [channel, text] = literals(script);
        EXPECT_EQ(channel, "install-log");
        EXPECT_EQ(Json::parse(text), Json::parse(payload.dump(-1, ' ', false, Json::error_handler_t::replace)));
    }
    EXPECT_EQ(literals(app::event_script("a\"b", nullptr)).first, "a\"b");
}

}  // namespace
