#include "common/utf8.hpp"

#include <gtest/gtest.h>

namespace {

struct LossyCase {
    std::string bytes;
    std::string text;
};

TEST(DecodeLossy, ReplacesEachMaximalInvalidSequence) {
    const std::vector<LossyCase> cases{
        {"plain ascii", "plain ascii"},
        {"版本 2.0", "版本 2.0"},
        {"a\xff" "b", "a\xEF\xBF\xBD" "b"},
        // A truncated three-byte sequence is one replacement, not two.
        {"x\xE4\xB8", "x\xEF\xBF\xBD"},
        // Surrogates and overlong forms are invalid byte by byte.
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::utf8::decode_lossy(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(common::utf8::is_valid(c.bytes), c.bytes == c.text) << c.bytes;
    }
}

TEST(Trim, StripsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(common::utf8::trim("  v22.19.0\r\n"), "v22.19.0");
    EXPECT_EQ(common::utf8::trim("\t\xE3\x80\x80" "中文\xC2\xA0"), "中文");  // ideographic space, no-break space
    EXPECT_EQ(common::utf8::trim(" \n\t "), "");
    EXPECT_EQ(common::utf8::trim("a b"), "a b");
}

TEST(FirstLine, StopsAtLineFeedAndDropsCarriageReturn) {
    EXPECT_EQ(common::utf8::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(common::utf8::first_line("one\ntwo"), "one");
    EXPECT_EQ(common::utf8::first_line("only"), "only");
    EXPECT_EQ(common::utf8::first_line("\nsecond"), "");
}

TEST(Decode, ReadsCodePointsAndStopsAtTheFirstMalformedSequence) {
    std::u32string seen;
    EXPECT_TRUE(common::utf8::for_each_code_point("a版\xF0\x9F\x98\x80", [&](char32_t c) { seen += c; }));
    EXPECT_EQ(seen, U"a版\U0001F600");
    std::string again;
    for (const char32_t c : seen) common::utf8::append(again, c);
    EXPECT_EQ(again, "a版\xF0\x9F\x98\x80");

    std::size_t pos = 1;
    char32_t c = 0;
    EXPECT_FALSE(common::utf8::decode("a\xE4\xB8", pos, c));
    EXPECT_EQ(pos, 1u) << "a malformed sequence leaves the position alone";
    EXPECT_TRUE(common::utf8::is_blank(" \xE3\x80\x80\t"));
    EXPECT_FALSE(common::utf8::is_blank(" x "));
}

}  // namespace
