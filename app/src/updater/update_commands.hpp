#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/expected.hpp"
#include "engine/settings.hpp"
#include "event_sink.hpp"
#include "json.hpp"
#include "updater/updater.hpp"

namespace app::updater {

/// The updater's configuration for this running application: the manifest
/// address and key from the settings, this build's version and program.
[[nodiscard]] UpdaterConfig updater_config(const engine::Settings& settings);

/// `check_update`: {"available", "version", "notes"}. Fails with
/// "更新器初始化失败:" or "检查更新失败:" and the updater's description, also
/// for a newer release that installing would refuse before its download.
/// `on_manifest` sees the manifest's text whenever one was fetched.
[[nodiscard]] common::Expected<Json, std::string> check_update(const UpdaterConfig& config,
                                                               const ManifestSeen& on_manifest = {});

/// Brings the application back as the installed program; see `restart_into`.
using Restart = std::function<common::Expected<common::Done, std::string>(const std::filesystem::path& program)>;

/// `do_update`: checks again, downloads with a "progress" event on
/// "update-progress" per piece and one "installing" event when the download
/// is complete, installs and restarts. Fails with "更新器初始化失败:", "检查更新失败:", "当前已是最新版本。"
/// or "更新安装失败:" and the updater's description. Answers null only when
/// the restart brought nothing back (a command-line run).
[[nodiscard]] common::Expected<Json, std::string> do_update(const UpdaterConfig& config, EventSink& events,
                                                            const Restart& restart);

}  // namespace app::updater
