#include "sys/text.hpp"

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
        EXPECT_EQ(sys::decode_lossy(c.bytes), c.text) << c.bytes;
        EXPECT_EQ(sys::is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
    }
}

TEST(Trim, StripsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(sys::trim("  v22.19.0\r\n"), "v22.19.0");
    EXPECT_EQ(sys::trim("\t\xE3\x80\x80" "中文\xC2\xA0"), "中文");  // ideographic space, no-break space
    EXPECT_EQ(sys::trim(" \n\t "), "");
    EXPECT_EQ(sys::trim("a b"), "a b");
}

TEST(FirstLine, StopsAtLineFeedAndDropsCarriageReturn) {
    EXPECT_EQ(sys::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(sys::first_line("one\ntwo"), "one");
    EXPECT_EQ(sys::first_line("only"), "only");
    EXPECT_EQ(sys::first_line("\nsecond"), "");
}

}  // namespace
