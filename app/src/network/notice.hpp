#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "json.hpp"
#include "common/expected.hpp"

namespace app {

/// The maker's announcement, as published in the release manifest.
struct Notice {
    bool active = false;
    /// "warn" for a warning; anything else is information.
    std::string level;
    std::string text;
    /// Address for the notice's button; empty means no button.
    std::string link;

    friend bool operator==(const Notice&, const Notice&) = default;
};

/// The limit of the manifest download.
inline constexpr std::chrono::seconds manifest_limit{8};

/// Downloads the release manifest at `manifest_url` and reads its notice.
/// Fails with "无法连接下载站:" and a description when the client cannot
/// start, "拉取公告失败。" when the transfer does not complete, and
/// "公告解析失败:" with the parser's message when the document is no valid
/// manifest, nests too deep or is longer than `limits::manifest_bytes`. Blocking.
[[nodiscard]] common::Expected<Notice, std::string> fetch_notice_from(const std::string& manifest_url,
                                                                      std::chrono::milliseconds limit = manifest_limit);

/// Reads the `notice` member of a manifest: absent or null gives the inactive
/// notice; members other than the four are ignored; a member given twice, a
/// null member or one of the wrong type is an error, and so is nesting deeper
/// than `limits::json_depth`. The error is the parser's message, for example
/// "parse error at line 1, column 1: ...".
[[nodiscard]] common::Expected<Notice, std::string> read_notice(std::string_view manifest);

/// {"active", "level", "text", "link"}.
[[nodiscard]] Json to_json(const Notice& notice);

}  // namespace app
