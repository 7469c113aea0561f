#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace app {

/// One interface file compiled into the program, Brotli-compressed.
struct EmbeddedFile {
    std::string_view path;  ///< "/index.html", "/assets/..."
    std::span<const unsigned char> compressed;
    std::size_t size;  ///< length once decompressed
};

/// The table the build generated; empty in a build without the window.
[[nodiscard]] std::span<const EmbeddedFile> embedded_files();

/// A served file: its bytes and content type.
struct ServedFile {
    std::string content;
    std::string content_type;
};

/// Finds `path` in the table and decompresses it; nothing when the path is not
/// there or its bytes do not decompress.
[[nodiscard]] std::optional<ServedFile> serve_embedded(std::string_view path);

/// The content type for a path, by extension; "application/octet-stream" when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace app
