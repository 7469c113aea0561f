/*
 * Tests the script that delivers a batch of events to the page. Payloads are dumped to text,
 * collected in an EventBatch, and the batch taken from it is turned into one line of script; the
 * tests compare that line literally or unwrap it and read the events back.
 */
#include "shell/page_events.hpp"

#include <gtest/gtest.h>

#include "shell/event_batch.hpp"

namespace {

using app::Json;

/// The batch literal of an events script, read back as JSON.
Json batch_of(const std::string& script) {
    // Head and tail must match the generated script exactly, because what lies between them is cut
    // out by length.
    const std::string head = "if (window.__harbix) for (const [channel, payload] of JSON.parse(";
    const std::string tail = ")) window.__harbix.emit(channel, payload);";
    EXPECT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
    const std::string literal = script.substr(head.size(), script.size() - head.size() - tail.size());
    // Two layers come off here: the inner parse turns the quoted literal into a string, and the
    // outer one reads that string as the array of channel and payload pairs.
    return Json::parse(Json::parse(literal).get<std::string>());
}

std::string payload_text(const Json& payload) {
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw on
    // the bad bytes used below.
    return payload.dump(-1, ' ', false, Json::error_handler_t::replace);
}

TEST(PageEventsTest, TheScriptHandsEveryChannelAndPayloadToThePageInOrder) {
    app::EventBatch batch;
    (void)batch.add("install-log", payload_text(Json{{"kind", "done"}, {"ok", true}}));
    (void)batch.add("update-progress", payload_text(Json{{"kind", "installing"}}));
    EXPECT_EQ(app::events_script(batch.take()),
              R"(if (window.__harbix) for (const [channel, payload] of JSON.parse()"
              R"("[[\"install-log\",{\"kind\":\"done\",\"ok\":true}],[\"update-progress\",{\"kind\":\"installing\"}]]")"
              R"()) window.__harbix.emit(channel, payload);)");
}

TEST(PageEventsTest, NoTextInsideAnEventCanEndItsLiteralOrReadAsScript) {
    // Quotes, a closing script tag, the line separators U+2028 and U+2029, control characters and
    // broken UTF-8 each have to come through as data.
    const Json payloads[] = {
        Json{{"kind", "log"}, {"line", "\"));alert(1);//"}},
        Json{{"kind", "log"}, {"line", "</script><script>alert(1)</script>"}},
        Json{{"kind", "log"}, {"line", "a\u2028b\u2029c\\\n\r\t\x01 正在确认安装结果… ✗"}},
        Json{{"kind", "log"}, {"line", std::string("bad \xff\xfe utf-8")}},
        Json::array({1, 2.5, nullptr, false}),
    };
    for (const Json& payload : payloads) {
        app::EventBatch batch;
        (void)batch.add("a\"b", payload_text(payload));
        const std::string script = app::events_script(batch.take());
        // Everything outside printable ASCII must have been escaped, so no raw line break or
        // separator can appear in the script.
        for (const char c : script) {
            ASSERT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) << script;
        }
        const Json events = batch_of(script);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0][0], "a\"b");
        // Compared with the payload after its own dump, since replaced bytes no longer equal the
        // original ones.
        EXPECT_EQ(events[0][1], Json::parse(payload_text(payload)));
    }
}

}  // namespace
