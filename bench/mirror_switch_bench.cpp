// How long a dead first mirror holds up a download: from the start of a step
// to its download's first request on the second mirror, the first mirror
// refusing connections or taking them and never answering (the mirror check's
// limit, HARBIX_MIRROR_CHECK_SECONDS, bounds that one).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <optional>

#include "engine/mirrors.hpp"
#include "install/install_runner.hpp"
#include "install/mirror_check.hpp"
#include "testsupport/local_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class NoEvents final : public app::EventSink {
public:
    void emit(std::string_view, const app::Json&) override {}
};

void dead_first_mirror(benchmark::State& state) {
    const bool silent = state.range(0) == 1;
    std::atomic<Clock::rep> download_started{0};
    testsupport::LocalServer second;
    second.http().Get("/file", [&](const httplib::Request& request, httplib::Response& response) {
        // The mirror check asks for one byte; the download asks for the file.
        if (!request.has_header("Range")) {
            Clock::rep none = 0;
            download_started.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
        }
        response.set_content("x", "application/octet-stream");
    });
    testsupport::SilentListener silent_mirror;
    const std::string dead = silent ? silent_mirror.url("") :
                                      "http://127.0.0.1:" + std::to_string(testsupport::unused_port());

    engine::Settings settings = engine::Settings::defaults();
    settings.node_download_mirror = dead;
    settings.fallback_mirrors.node = {second.url("")};
    const auto make = [](const engine::Settings& chosen) {
        return engine::InstallStep{.title = "download",
                                   .explain = "",
                                   .command = "curl -s -o /dev/null \"$NODEJS_ORG_MIRROR/file\"",
                                   .env = engine::node_mirror_env(chosen),
                                   .optional = false,
                                   .provides_command = {},
                                   .mirror_files = {{engine::MirrorKind::node, "/file"}}};
    };
    const app::MirrorSwitch mirrors{
        .settings = settings,
        .remake = [&](std::size_t, const engine::Settings& chosen) { return make(chosen); },
        .serves = [limit = settings.mirror_check_limit](const std::string& url) { return app::mirror_serves(url, limit); },
    };
    NoEvents events;
    for (auto _ : state) {
        download_started = 0;
        const auto start = Clock::now();
        const auto found = [] {
            app::ToolStatus status;
            status.installed = true;
            return status;
        };
        const auto outcome =
            app::run_install_steps(events, {make(settings)}, "", found, {}, std::chrono::milliseconds(0), &mirrors);
        if (!outcome.ok() || download_started == 0) {
            state.SkipWithError("the download did not reach the second mirror");
            return;
        }
        const Clock::time_point reached{Clock::duration(download_started.load())};
        state.SetIterationTime(std::chrono::duration<double>(reached - start).count());
    }
    state.counters["check_limit_s"] = static_cast<double>(settings.mirror_check_limit.count());
}

}  // namespace

BENCHMARK(dead_first_mirror)->ArgName("silent")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
