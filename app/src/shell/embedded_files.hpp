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

/// Files the interface build makes for the shell itself, not for the page:
/// the script every shell injects into the page's isolated world, and the
/// list of calls the page makes at start.
inline constexpr std::string_view shell_files_dir = "/shell/";
inline constexpr std::string_view bridge_script_path = "/shell/bridge.js";
inline constexpr std::string_view startup_calls_path = "/shell/startup-calls.json";

/// Whether the page may load `path`: every embedded file but the shell's own.
[[nodiscard]] bool served_to_page(std::string_view path);

/// The content type for a path, by extension; "application/octet-stream" when unknown.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace app
