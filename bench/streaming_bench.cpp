// A command printing 200,000 lines through run_command_streaming: lines per
// second through the event sink, and the process's peak memory.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>

#include "install/streaming_runner.hpp"

namespace {

/// Counts events; builds nothing else, so the figures are the runner's.
class CountingSink final : public app::EventSink {
public:
    void emit(std::string_view, const app::Json& payload) override {
        benchmark::DoNotOptimize(payload.dump());
        m_events.fetch_add(1, std::memory_order_relaxed);
    }

    [[nodiscard]] long events() const { return m_events.load(); }

private:
    std::atomic<long> m_events = 0;
};

long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_Stream200kLines(benchmark::State& state) {
    ::setenv("SHELL", "/bin/sh", 1);  // dash takes -lic; no profile noise
    const long rss_before = peak_rss_kib();
    long lines = 0;
    for (auto _ : state) {
        CountingSink events;
        const auto result = app::run_command_streaming(
            events, "seq -f 'installer output line %06g of the benchmark' 1 200000", {});
        if (!result || !result->succeeded) {
            state.SkipWithError("the command failed");
            return;
        }
        lines += events.events();
    }
    state.SetItemsProcessed(lines);
    state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib());
    state.counters["peak_rss_growth_kib"] = static_cast<double>(peak_rss_kib() - rss_before);
}
BENCHMARK(BM_Stream200kLines)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
