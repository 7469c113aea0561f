#pragma once

#include <string>
#include <string_view>

namespace sys {

/// Decodes bytes as UTF-8; every maximal invalid sequence becomes U+FFFD,
/// the way a lossy decoder of the Unicode standard does.
[[nodiscard]] std::string decode_lossy(std::string_view bytes);

/// True when the bytes are well-formed UTF-8.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

/// Strips Unicode white space (ASCII blanks, tabs, line breaks and the other
/// White_Space code points) from both ends.
[[nodiscard]] std::string_view trim(std::string_view text);

/// The first line of a text: up to the first line feed, with a carriage
/// return right before it removed; the whole text when it has no line feed.
[[nodiscard]] std::string_view first_line(std::string_view text);

}  // namespace sys
