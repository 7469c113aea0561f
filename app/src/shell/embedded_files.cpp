/*
 * Looks up files in the table built into the program and unpacks them on request. serve_embedded
 * compares paths exactly, decompresses the match into a fresh buffer and labels it through
 * content_type_for. Nothing is cached, so a repeated request decompresses again.
 */
#include "shell/embedded_files.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace app {

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
    }};
    for (const auto& [extension, type] : types) {
        // Case counts: "/a.PNG" matches no entry and gets the default type.
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

bool served_to_page(std::string_view path) { return !path.starts_with(shell_files_dir); }

std::optional<ServedFile> serve_embedded(std::string_view path) {
    for (const EmbeddedFile& file : embedded_files()) {
        if (file.path != path) continue;
        std::string content(file.size, '\0');
        std::size_t size = content.size();
        // `size` goes in as the buffer's room and comes back as the bytes written, so a stream
        // shorter than the table says is refused as well.
        const auto result = BrotliDecoderDecompress(file.compressed.size(), file.compressed.data(), &size,
                                                    reinterpret_cast<uint8_t*>(content.data()));
        if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.size) {
            return std::nullopt;
        }
        return ServedFile{std::move(content), std::string(content_type_for(path))};
    }
    return std::nullopt;
}

}  // namespace app
