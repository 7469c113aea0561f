/*
 * Carries the update commands from the settings to the updater and back as JSON or a failure text.
 * Both commands build a fresh updater and fetch the manifest through the same helper, so
 * installing does not rely on what an earlier check found. The installing command then reports
 * progress through the event sink, swaps the new copy in and calls the restart it was given. The
 * functions at the end tidy up staging folders, at start and when the process is about to end.
 */
#include "updater/update_commands.hpp"

#include <system_error>
#include <thread>

#include "app/update_staging.hpp"
#include "updater/install_site.hpp"
#include "updater/restart.hpp"
#include "updater/staging.hpp"

namespace app::updater {
namespace {

using Failure = common::Unexpected<std::string>;

constexpr std::string_view progress_channel = "update-progress";

/// The updater and what the manifest announces (nothing when we are current),
/// or the failure text both commands answer.
struct Checked {
    Updater updater;
    std::optional<Release> release;
};

// Prefixes each failure with the stage it came from, so callers pass the text on unchanged. A
// successful result may still hold no release, which the two commands treat differently: one
// answers that none is available, the other fails.
common::Expected<Checked, std::string> build_and_check(const UpdaterConfig& config,
                                                       const ManifestSeen& on_manifest = {}) {
    auto updater = Updater::build(config);
    if (!updater) {
        return Failure{"更新器初始化失败:" + updater.error()};
    }
    auto release = updater->check(on_manifest);
    if (!release) {
        return Failure{"检查更新失败:" + release.error()};
    }
    return Checked{std::move(updater).value(), std::move(release).value()};
}

}  // namespace

UpdaterConfig updater_config(const engine::Settings& settings) {
    UpdaterConfig config;
    // An empty address adds no endpoint, and Updater::build then refuses the configuration instead
    // of requesting an empty URL.
    if (!settings.release_manifest_url.empty()) {
        config.endpoints.push_back(settings.release_manifest_url);
    }
    config.public_key = settings.update_public_key;
    if (!settings.update_ca_file.empty()) {
        config.ca_file = settings.update_ca_file;
    }
    config.current_version = engine::app_version();
    config.program = running_program();
    return config;
}

common::Expected<Json, std::string> check_update(const UpdaterConfig& config, const ManifestSeen& on_manifest) {
    auto checked = build_and_check(config, on_manifest);
    if (!checked) {
        return Failure{checked.error()};
    }
    const auto& release = checked->release;
    if (!release) {
        return Json{{"available", false}, {"version", ""}, {"notes", ""}};
    }
    // Offering a release that installing would refuse leads nowhere.
    if (auto installable = checked->updater.check_installable(*release); !installable) {
        return Failure{"检查更新失败:Harbix " + release->version.text + " is published, but it cannot be installed: " +
                       installable.error()};
    }
    return Json{{"available", true}, {"version", release->version.text}, {"notes", release->notes}};
}

common::Expected<Json, std::string> do_update(const UpdaterConfig& config, EventSink& events,
                                              const Restart& restart) {
    auto checked = build_and_check(config);
    if (!checked) {
        return Failure{checked.error()};
    }
    if (!checked->release) {
        return Failure{std::string("当前已是最新版本。")};
    }
    // The callback gets the length of one piece, while the event carries the running sum: pieces
    // of 100 and 50 bytes report 100, then 150. The total is null when the server did not announce
    // one.
    std::uint64_t downloaded = 0;
    const auto on_piece = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
        downloaded += length;
        events.emit(progress_channel,
                    Json{{"kind", "progress"}, {"downloaded", downloaded}, {"total", total ? Json(*total) : Json(nullptr)}});
    };
    const auto on_downloaded = [&] { events.emit(progress_channel, Json{{"kind", "installing"}}); };
    auto installed = checked->updater.download_and_install(*checked->release, on_piece, on_downloaded);
    if (!installed) {
        return Failure{"更新安装失败:" + installed.error()};
    }
    // The new copy is already in place here. A failed restart therefore undoes nothing: this
    // process goes on running the old version, and the next start uses the new one.
    if (auto restarted = restart(*installed); !restarted) {
        return Failure{"更新安装失败:The update was installed, but the new version could not be started: " +
                       restarted.error()};
    }
    return Json(nullptr);
}

}  // namespace app::updater

namespace app {

void remove_update_leftovers() {
    // Detached: the window does not wait for a removal, and one cut short
    // when the process ends is finished by the next start.
    try {
        std::thread([] {
            // A program for which no install site is found has no folder to look beside, so the
            // thread ends without removing anything.
            if (const auto site = updater::locate_install(updater::running_program())) {
                updater::remove_stale_staging(site->folder);
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the next start or update tries again.
    }
}

void discard_running_updates() { updater::discard_staging(); }

}  // namespace app
