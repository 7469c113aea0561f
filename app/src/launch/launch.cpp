#include "launch/launch.hpp"

#include <algorithm>

#include "launch/launch_platform.hpp"
#include "sys/detached.hpp"

namespace app {
namespace {

constexpr std::string_view no_client_text = "该工具暂无客户端";

/// Claude Code asks whether to trust each new folder, and its default answer
/// ("No, exit") quits: the terminal says what to pick before it asks.
constexpr std::string_view claude_trust_hint =
    "echo '第一次在一个文件夹里打开 Claude Code,它会问是否信任这个文件夹:按 ↓ 选「Yes, I trust this folder」,再按回车。'; ";

Launched start(const sys::Command& command) {
    auto started = sys::start_detached(command);
    if (!started) {
        return common::Unexpected{std::move(started).error()};
    }
    return common::Done{};
}

bool has_local_port_form(std::string_view proxy, std::string_view prefix) {
    if (!proxy.starts_with(prefix)) {
        return false;
    }
    const std::string_view port = proxy.substr(prefix.size());
    return !port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Launched open_client(std::string_view id) {
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return common::Unexpected{engine::unknown_tool_text(id)};
    }
    const auto app_name = engine::client_app(*tool);
    if (!app_name) {
        return common::Unexpected{std::string(no_client_text)};
    }
    const auto launcher = platform::client_launcher(*app_name);
    if (!launcher) {
        return common::Unexpected{std::string(no_client_text)};
    }
    return start(*launcher);
}

Launched open_cli(std::string_view id, const std::optional<std::string>& proxy) {
    const auto tool = engine::tool_from_id(id);
    if (!tool) {
        return common::Unexpected{engine::unknown_tool_text(id)};
    }
    auto launcher = platform::terminal_launcher(cli_command_line(*tool, usable_proxy(proxy)));
    if (!launcher) {
        return common::Unexpected{std::move(launcher).error()};
    }
    return start(*launcher);
}

Launched open_url(std::string_view url, const std::array<std::string, 2>& chat_app_schemes) {
    if (!url_allowed(url, chat_app_schemes)) {
        return common::Unexpected{std::string("不支持的链接")};
    }
    return start(platform::url_launcher(url));
}

std::optional<std::string> usable_proxy(const std::optional<std::string>& proxy) {
    if (proxy && (has_local_port_form(*proxy, "http://127.0.0.1:") ||
                  has_local_port_form(*proxy, "socks5://127.0.0.1:"))) {
        return proxy;
    }
    return std::nullopt;
}

std::string cli_command_line(engine::Tool tool, const std::optional<std::string>& proxy) {
    std::string line;
    if (proxy) {
        for (const char* name : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY"}) {
            line.append("export ").append(name).append("=").append(*proxy).append("; ");
        }
    }
    if (tool == engine::Tool::claude_code) line.append(claude_trust_hint);
    return line.append(engine::command_name(tool));
}

std::string terminal_script(std::string_view command_line) {
    std::string escaped;
    for (const char c : command_line) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return "tell application \"Terminal\" to do script \"" + escaped +
           "\"\ntell application \"Terminal\" to activate";
}

bool url_allowed(std::string_view url, const std::array<std::string, 2>& chat_app_schemes) {
    if (url.starts_with("https://") || url.starts_with("http://")) {
        return true;
    }
    return std::any_of(chat_app_schemes.begin(), chat_app_schemes.end(),
                       [&](const std::string& scheme) { return url.starts_with(scheme + "://"); });
}

}  // namespace app
