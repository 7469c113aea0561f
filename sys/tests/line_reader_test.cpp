#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "sys/line_reader.hpp"
#include "sys/process.hpp"

namespace {

std::vector<std::string> split_in_chunks(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    const sys::LineSink sink = [&](std::string line) { lines.push_back(std::move(line)); };
    sys::LineSplitter splitter;
    for (const auto& chunk : chunks) {
        splitter.feed(chunk, sink);
    }
    splitter.finish(sink);
    return lines;
}

struct SplitCase {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
};

TEST(LineSplitter, CutsLinesAcrossChunks) {
    const std::vector<SplitCase> cases = {
        {{""}, {}},
        {{"a\r\n"}, {"a"}},
        {{"a\nb"}, {"a", "b"}},
        {{"one\n", "\n", "three\n"}, {"one", "", "three"}},
        {{"spl", "it\r", "\nnext"}, {"split", "next"}},
        {{"a\rb\r\r\n"}, {"a\rb\r"}},
        {{"bad \xff byte\nok\n"}, {"bad \xEF\xBF\xBD byte", "ok"}},
        {{"\xe4\xb8", "\xad\n"}, {"\xe4\xb8\xad"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_in_chunks(c.chunks), c.lines) << testing::PrintToString(c.chunks);
    }
}

TEST(ReadLines, KeepsReadingPastInvalidBytesAndLongLines) {
    // A stray byte, a line far longer than one read, and a last line without a feed.
    auto child = sys::Child::spawn(sys::Command{
        .program = "/bin/sh",
        .args = {"-c", "printf 'first\\n\\377\\376\\n'; head -c 20000 /dev/zero | tr '\\0' x; "
                       "printf '\\nlast'"},
        .env = {},
        .time_limit = std::nullopt,
    });
    ASSERT_TRUE(child) << child.error();
    std::vector<std::string> lines;
    sys::read_lines(child->out().get(), [&](std::string line) { lines.push_back(std::move(line)); });
    EXPECT_TRUE(child->wait().success());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(lines[2], std::string(20000, 'x'));
    EXPECT_EQ(lines[3], "last");
}

}  // namespace
