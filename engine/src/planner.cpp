#include "engine/planner.hpp"

#include <nlohmann/json.hpp>

#include "engine/node_requirements.hpp"
#include "install_scripts.hpp"

namespace engine {
namespace {

constexpr std::string_view vpn_notice =
    "安装时请关闭 VPN / 加速器。我们已经用国内镜像加速,挂梯子反而可能装不上。";
constexpr std::string_view proxy_notice =
    "检测到你的电脑设置了代理(可能是 VPN)。如果安装失败,请先关掉代理再试。";
constexpr std::string_view antivirus_notice =
    "如果杀毒软件弹窗报警,请选择「允许」或「信任」,这是误报,不是真的病毒。";
constexpr std::string_view node_notice_full =
    "你的电脑还没有运行环境(Node),我们会先从国内镜像帮你自动装好,免管理员、免梯子。";
constexpr std::string_view node_notice_openclaw =
    "你的电脑还没有运行环境(Node),我们会先帮你装好,免管理员、免梯子。";
constexpr std::string_view node_step_title = "准备运行环境(Node)";

/// The notice for a Node.js that is there but too old for the tool: saying
/// there is none would be wrong, and the new one is installed beside it.
std::string node_too_old_notice(Tool tool, const common::Semver& found) {
    return "你电脑上的 Node(v" + version_text(found) + ")对 " + std::string(display_name(tool)) +
           " 来说太旧了,我们会先从国内镜像另装一个新的,原来的不动,免管理员、免梯子。";
}

std::string node_notice(Tool tool, const PlanContext& context) {
    if (context.node_version) return node_too_old_notice(tool, *context.node_version);
    return std::string(tool == Tool::openclaw ? node_notice_openclaw : node_notice_full);
}

/// "13.5": the version as people write it, without a patch number of 0.
std::string macos_text(const common::Semver& v) {
    std::string text = std::to_string(v.major) + "." + std::to_string(v.minor);
    return v.patch == 0 ? text : text + "." + std::to_string(v.patch);
}

/// What a Mac on which no Node.js we can install runs the tool is told.
std::string macos_too_old_text(Tool tool, const common::Semver& found) {
    return std::string(display_name(tool)) + " 需要 macOS " + macos_text(portable_node_min_macos) +
           " 或更新的系统才能运行,这台 Mac 是 macOS " + macos_text(found) + ",请先升级 macOS 再来安装。";
}

/// The one step of a plan for a Mac too old for the tool: it installs nothing
/// and fails, saying why in the log as well.
InstallStep macos_too_old_step(const std::string& sentence) {
    return InstallStep{
        .title = "检查 macOS 版本",
        .explain = sentence,
        .command = "printf '%s\\n' 'qelvo: " + sentence + "' >&2; exit 1",
        .env = {},
        .optional = false,
        .provides_command = {},
    };
}

bool is_legacy_mac(const std::optional<common::Semver>& macos_version) {
    return macos_version && *macos_version < portable_node_min_macos;
}

/// The Node.js the step would install on this platform runs the tool.
bool private_node_runs(Tool tool, Platform platform, const PlanContext& context) {
    if (platform != Platform::macos || !is_legacy_mac(context.macos_version)) {
        return true;
    }
    const auto version = release_version(legacy_mac_node_version);
    return version && node_fits(tool, *version);
}

EnvList concat(EnvList first, const EnvList& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

/// npm's first request: the package's metadata, a scoped name's slash escaped.
MirrorFile npm_metadata_file(Tool tool) {
    const auto requirement = node_requirement(tool);
    std::string package(requirement ? requirement->package : command_name(tool));
    if (const auto slash = package.find('/'); slash != std::string::npos) package.replace(slash, 1, "%2f");
    return {MirrorKind::npm, "/" + package};
}

MirrorFile node_archive_file(std::string_view version, std::string_view os_arch, std::string_view type) {
    const std::string v(version);
    return {MirrorKind::node, "/v" + v + "/node-v" + v + "-" + std::string(os_arch) + std::string(type)};
}

InstallStep npm_install_step(Tool tool, Platform platform, const Settings& settings) {
    InstallStep step;
    step.env = npm_env(settings);
    step.command = npm_install_command(tool);
    step.provides_command = std::string(command_name(tool));
    step.mirror_files = {npm_metadata_file(tool)};
    switch (tool) {
        case Tool::claude_code:
            step.title = "安装 Claude Code";
            step.explain = "从国内镜像下载并安装 Claude Code,装好后在终端输入 claude 就能用。";
            break;
        case Tool::codex:
            step.title = "安装 Codex";
            step.explain = "从国内镜像下载并安装 Codex,装好后在终端输入 codex 就能用。";
            break;
        default:
            step.title = "安装 OpenClaw";
            step.explain = platform == Platform::windows
                               ? "从国内镜像下载并安装 OpenClaw,装好后在终端输入 openclaw 就能用。"
                               : "从国内镜像安装 OpenClaw。";
            break;
    }
    return step;
}

/// The index's page of pip, which every index has, and the standalone
/// Python builds' releases through the GitHub proxy.
std::vector<MirrorFile> hermes_mirror_files(const Settings& s) {
    return {{MirrorKind::pypi, "/pip/"},
            {MirrorKind::github, "/" + s.github_base_url + "astral-sh/python-build-standalone/releases"}};
}

InstallStep hermes_unix_step(const Settings& s) {
    return InstallStep{
        .title = "安装 Hermes",
        .explain = "运行官方安装程序,它会自动装好需要的一切。",
        .command = hermes_install_script(s),
        .env = concat(pip_env(s), uv_python_mirror_env(s)),
        .optional = false,
        .provides_command = {},
        .mirror_files = hermes_mirror_files(s),
    };
}

InstallStep hermes_antivirus_step() {
    return InstallStep{
        .title = "提前给杀毒软件加白名单",
        .explain = "Hermes 里有个加速组件(uv.exe)经常被杀毒软件误当成病毒。我们提前告诉系统它是安全的,避免装到一半被拦。",
        .command = "Add-MpPreference -ExclusionPath (Join-Path $env:LOCALAPPDATA 'hermes')",
        .env = {},
        .optional = true,
        .provides_command = {},
    };
}

InstallStep hermes_windows_step(const Settings& s) {
    return InstallStep{
        .title = "安装 Hermes",
        .explain = "运行官方安装程序,它会自动装好需要的一切(Python、运行环境等)。我们顺便跳过一个会在国内卡死的语音组件,保证装得上。",
        .command = hermes_install_script_windows(s),
        .env = concat(concat(pip_env(s), node_mirror_env(s)), uv_python_mirror_env(s)),
        .optional = false,
        .provides_command = {},
        .mirror_files = hermes_mirror_files(s),
    };
}

InstallStep node_prereq_for(Platform platform, const Settings& settings, Tool tool, const PlanContext& context) {
    switch (platform) {
        case Platform::windows: return node_prereq_step(settings, tool);
        case Platform::linux: return node_prereq_step_linux(settings, tool, context.arm64);
        case Platform::macos: break;
    }
    return node_prereq_step_mac(settings, tool, context.macos_version, context.arm64);
}

InstallStep unix_node_step(const Settings& settings, UnixFlavor flavor, Tool tool, const UnixNodeRelease& release,
                           bool arm64) {
    const std::string os_arch = std::string(flavor == UnixFlavor::macos ? "darwin-" : "linux-") +
                                (arm64 ? "arm64" : "x64");
    return InstallStep{
        .title = std::string(node_step_title),
        .explain = "这些工具需要一个运行环境(Node.js)。你的电脑还没有,我们从国内镜像帮你装好,免管理员权限。",
        .command = node_install_script(settings, flavor, tool, release),
        .env = node_mirror_env(settings),
        .optional = false,
        .provides_command = {},
        .mirror_files = {node_archive_file(release.version, os_arch, ".tar.gz")},
    };
}

}  // namespace

std::string_view mac_node_version(const std::optional<common::Semver>& macos_version) {
    return is_legacy_mac(macos_version) ? legacy_mac_node_version : portable_node_version;
}

InstallStep node_prereq_step_mac(const Settings& settings, Tool tool,
                                 const std::optional<common::Semver>& macos_version, bool arm64) {
    return unix_node_step(settings, UnixFlavor::macos, tool,
                          is_legacy_mac(macos_version) ? legacy_mac_node_release(settings)
                                                       : portable_node_release(settings, UnixFlavor::macos),
                          arm64);
}

InstallStep node_prereq_step_linux(const Settings& settings, Tool tool, bool arm64) {
    return unix_node_step(settings, UnixFlavor::linux, tool, portable_node_release(settings, UnixFlavor::linux),
                          arm64);
}

InstallStep node_prereq_step(const Settings& settings, Tool tool) {
    return InstallStep{
        .title = std::string(node_step_title),
        .explain = "这些工具需要一个运行环境(Node.js)。你的电脑还没有,我们从国内镜像帮你装好,免装繁琐、不用管理员权限。",
        .command = portable_node_install_command(settings, tool),
        .env = node_mirror_env(settings),
        .optional = false,
        .provides_command = {},
        .mirror_files = {node_archive_file(portable_node_version, "win-x64", ".zip")},
    };
}

std::string npm_install_command(Tool tool) { return npm_install_command(tool, ""); }

std::string npm_install_command(Tool tool, std::string_view version) {
    const auto requirement = node_requirement(tool);
    const std::string package(requirement ? requirement->package : command_name(tool));
    const std::string wanted = version.empty() ? package : package + "@" + std::string(version);
    return "npm install -g " + wanted + " --allow-scripts=" + package;
}

bool node_ready(Tool tool, const PlanContext& context) {
    return tool == Tool::hermes || (context.node_version && node_fits(tool, *context.node_version));
}

InstallPlan install_plan(Tool tool, Platform platform, const PlanContext& context, const Settings& settings) {
    InstallPlan plan{.tool = tool, .platform = platform, .steps = {}, .notices = {std::string(vpn_notice)}};
    if (tool == Tool::hermes) {
        if (platform == Platform::windows) {
            plan.steps.push_back(hermes_antivirus_step());
            plan.steps.push_back(hermes_windows_step(settings));
            plan.notices.emplace_back(antivirus_notice);
        } else {
            plan.steps.push_back(hermes_unix_step(settings));
        }
    } else {
        if (node_ready(tool, context)) {
            plan.steps.push_back(npm_install_step(tool, platform, settings));
        } else if (!private_node_runs(tool, platform, context)) {
            const auto sentence = macos_too_old_text(tool, *context.macos_version);
            plan.steps.push_back(macos_too_old_step(sentence));
            plan.notices.push_back(sentence);
        } else {
            plan.steps.push_back(node_prereq_for(platform, settings, tool, context));
            plan.notices.push_back(node_notice(tool, context));
            plan.steps.push_back(npm_install_step(tool, platform, settings));
        }
    }
    if (context.proxy_detected) {
        plan.notices.emplace_back(proxy_notice);
    }
    return plan;
}

std::string_view platform_name(Platform platform) {
    switch (platform) {
        case Platform::windows: return "windows";
        case Platform::linux: return "linux";
        case Platform::macos: break;
    }
    return "macos";
}

Platform current_platform() {
#if defined(__APPLE__)
    return Platform::macos;
#elif defined(_WIN32)
    return Platform::windows;
#else
    return Platform::linux;
#endif
}

void to_json(nlohmann::ordered_json& j, const InstallStep& step) {
    auto env = nlohmann::ordered_json::array();
    for (const auto& [name, value] : step.env) {
        env.push_back({name, value});
    }
    j = nlohmann::ordered_json{{"title", step.title},
                               {"explain", step.explain},
                               {"command", step.command},
                               {"env", std::move(env)},
                               {"optional", step.optional}};
}

void to_json(nlohmann::ordered_json& j, const InstallPlan& plan) {
    j = nlohmann::ordered_json{{"tool", tool_id(plan.tool)},
                               {"platform", platform_name(plan.platform)},
                               {"steps", plan.steps},
                               {"notices", plan.notices}};
}

}  // namespace engine
