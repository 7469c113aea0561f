// How long the network checks take when sources are slow or silent: the
// reachability check must cost about its slowest probe, and the relay
// diagnosis about two probe limits, however many candidates there are.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

#include "network/connectivity.hpp"
#include "network/reachability_check.hpp"
#include "testsupport/local_server.hpp"
#include "testsupport/private_network.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// Four sources, of which one answers only after 3 s.
void check_network_one_slow_target(benchmark::State& state) {
    testsupport::LocalServer fast;
    fast.http().Get(".*", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    testsupport::LocalServer slow;
    slow.http().Get(".*", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(3s);
        res.set_content("late", "text/plain");
    });
    const std::vector<engine::Target> targets{
        {"a", fast.url("/a")}, {"b", fast.url("/b")}, {"slow", slow.url("/")}, {"c", fast.url("/c")}};

    const auto alone = Clock::now();
    const auto single = probe::check_reachable("slow", slow.url("/"), app::reachability_timeout);
    const double slowest_single = seconds_since(alone);
    if (!single.reachable) {
        state.SkipWithError("the slow source did not answer within the limit");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto rows = app::check_targets(targets, app::reachability_timeout);
        const double wall = seconds_since(start);
        state.SetIterationTime(wall);
        total += wall;
        benchmark::DoNotOptimize(rows);
        if (rows.size() != 4 || !rows[2].row.reachable) {
            state.SkipWithError("a row is missing or the slow source was not reached");
            return;
        }
    }
    state.counters["slowest_single_probe_s"] = slowest_single;
    state.counters["wall_over_slowest"] = total / static_cast<double>(state.iterations()) / slowest_single;
}
BENCHMARK(check_network_one_slow_target)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Worst case of the diagnosis: the relay and every candidate proxy accept
/// connections and never answer, so every probe runs to its limit.
void diagnose_every_candidate_silent(benchmark::State& state) {
    // The candidate ports are fixed; a namespace of our own keeps them free.
    const auto why = testsupport::enter_private_network();
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
        ::unsetenv(name);
    }
    testsupport::SilentListener relay;
    std::vector<std::unique_ptr<testsupport::SilentListener>> proxies;
    for (const int port : {10809, 7890, 7897, 1080, 8080, 10808}) {
        proxies.push_back(std::make_unique<testsupport::SilentListener>(port));
    }
    const double limit = std::chrono::duration<double>(app::connectivity::probe_limit).count();
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto diagnosis = app::connectivity::diagnose(relay.url());
        const double wall = seconds_since(start);
        state.SetIterationTime(wall);
        state.counters["probe_limit_s"] = limit;
        state.counters["wall_over_limit"] = wall / limit;
        if (diagnosis.status != "need_vpn") {
            state.SkipWithError("a silent candidate was taken for a working one");
            return;
        }
    }
}
BENCHMARK(diagnose_every_candidate_silent)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
