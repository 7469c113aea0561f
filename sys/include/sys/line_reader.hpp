#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sys {

/// Receives one line: the bytes before a line feed, without it and without a
/// carriage return right before it, decoded as UTF-8 with invalid bytes
/// replaced (so a stray byte never stops the reading).
using LineSink = std::function<void(std::string line)>;

/// Cuts a byte stream into lines as the bytes arrive. Holds only the
/// unfinished last line.
class LineSplitter {
public:
    /// Hands every line completed by these bytes to the sink.
    void feed(std::string_view bytes, const LineSink& sink);
    /// Hands the text after the last line feed, if any, to the sink.
    void finish(const LineSink& sink);

private:
    std::string m_pending;
};

/// Reads a descriptor until the end of its stream or its first read error,
/// 8192 bytes at a time, handing each line to the sink as soon as it is
/// complete; text after the last line feed comes as a last line. Memory stays
/// bounded by the buffer and the longest line.
void read_lines(int fd, const LineSink& sink);

}  // namespace sys
