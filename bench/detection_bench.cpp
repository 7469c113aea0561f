// detect_all against four fake tools whose version commands take ~300 ms
// each: the concurrent answer should take about as long as the slowest one,
// not the sum of the four.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "detection/detection.hpp"

namespace {

namespace fs = std::filesystem;

/// A home whose profile puts four slow fake tools on PATH, and a plain
/// login shell so the figures show our work, not an interactive shell's.
class SlowTools {
public:
    SlowTools() : m_dir(fs::temp_directory_path() / ("harbix-bench-detect-" + std::to_string(::getpid()))) {
        const fs::path bin = m_dir / "bin";
        fs::create_directories(bin);
        for (const char* tool : {"claude", "codex", "openclaw", "hermes"}) {
            write_executable(bin / tool, "#!/bin/sh\nsleep 0.3\necho '1.2.3'\n");
        }
        write_executable(m_dir / "shell",
                         "#!/bin/sh\nPATH=\"" + bin.string() + ":$PATH\"\nexport PATH\nexec /bin/sh -c \"$2\"\n");
        ::setenv("SHELL", (m_dir / "shell").c_str(), 1);
        ::setenv("HOME", m_dir.c_str(), 1);
    }
    ~SlowTools() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

private:
    static void write_executable(const fs::path& path, const std::string& text) {
        std::ofstream(path) << text;
        fs::permissions(path, fs::perms::owner_all);
    }

    fs::path m_dir;
};

void BM_DetectAllConcurrent(benchmark::State& state) {
    SlowTools tools;
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::detect_all(std::nullopt));
    }
}
BENCHMARK(BM_DetectAllConcurrent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_DetectFourOneAfterAnother(benchmark::State& state) {
    SlowTools tools;
    for (auto _ : state) {
        for (const auto tool : engine::all_tools) {
            benchmark::DoNotOptimize(app::detect_tool(tool, std::nullopt));
        }
    }
}
BENCHMARK(BM_DetectFourOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
