// Compares harbix with a bare WebKitGTK program in one run, both started by
// WebKitWebDriver: time from the new-session request (which starts the
// program) to harbix's first call answered by the core or the bare page's
// load event, and the PSS of the program's whole process tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "webdriver.hpp"

namespace fs = std::filesystem;

namespace {

struct Sample {
    double ms;
    double pss_mb;
    double page_ms;  ///< of `ms`, the part before the page's navigation began (processes starting)
};

/// PSS in kB of one process, from smaps_rollup (RSS would count shared pages twice).
long pss_kb(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
        rollup.ignore(1 << 20, '\n');
    }
    return 0;
}

/// Sums the PSS of every descendant of the driver: the program and WebKit's processes.
double tree_pss_mb(pid_t driver) {
    long total = 0;
    for (const pid_t pid : e2e::descendants(driver)) total += pss_kb(pid);
    return static_cast<double>(total) / 1024.0;
}

/// When `driver` asked for its session, on the wall clock the page's
/// performance.timeOrigin also counts from.
double requested_epoch_ms(const e2e::WebDriver& driver) {
    const auto since = std::chrono::steady_clock::now() - driver.session_requested();
    const auto wall = std::chrono::system_clock::now() - since;
    return std::chrono::duration<double, std::milli>(wall.time_since_epoch()).count();
}

/// Starts `binary` through the driver and waits until `end_time`, a script
/// giving the moment that ends the start (epoch ms) or null, has one. The
/// moment is read from the page's own clock: a web process busy painting
/// answers the driver's polls late, and that lateness is not the program's.
Sample measure(const std::string& binary, const std::string& browser, const std::string& end_time,
               const std::vector<std::string>& environment) {
    e2e::WebDriver driver(WEBKIT_WEBDRIVER, binary, environment, browser);
    nlohmann::json ended;
    while ((ended = driver.execute(end_time)).is_null()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double requested = requested_epoch_ms(driver);
    const double ms = ended.get<double>() - requested;
    const double page_ms = driver.execute("return performance.timeOrigin;").get<double>() - requested;
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle before counting memory
    return {ms, tree_pss_mb(driver.driver_pid()), page_ms};
}

// The bare page's end: its load event has finished.
const char* const bare_loaded =
    "return performance.timing.loadEventEnd > 0 ? performance.timing.loadEventEnd : null;";

// harbix's end: the core has answered the page's first call (the page marks it).
const char* const harbix_first_answer =
    "const mark = performance.getEntriesByName('harbix:first-answer')[0];"
    "return mark ? performance.timeOrigin + mark.startTime : null;";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

/// One program under measurement and its samples.
struct Program {
    std::string binary;
    std::string browser;
    const char* end_time;
    std::vector<double> ms;
    std::vector<double> mb;
    std::vector<double> page_ms;
};

/// Each round's time from the page's navigation to the end of the start.
std::vector<double> page_phase(const Program& program) {
    std::vector<double> phase;
    for (std::size_t round = 0; round < program.ms.size(); ++round) {
        phase.push_back(program.ms[round] - program.page_ms[round]);
    }
    return phase;
}

/// Each round's time of `program` divided by that of `baseline`.
std::vector<double> round_ratios(const Program& program, const Program& baseline) {
    std::vector<double> ratios;
    for (std::size_t round = 0; round < program.ms.size(); ++round) {
        ratios.push_back(program.ms[round] / baseline.ms[round]);
    }
    return ratios;
}

}  // namespace

int main(int argc, char** argv) {
    // window_bench [ROUNDS] [--user-home] [--also OTHER_HARBIX]...
    // An empty HOME by default: the start-up detection runs the system's login
    // shell, not whatever this machine's user has in their start-up files;
    // `--user-home` keeps ours. `--also` measures another harbix build in the
    // same rounds (may be given more than once): on a noisy machine only such
    // paired figures compare builds.
    int rounds = 5;
    bool user_home = false;
    std::vector<Program> programs{{BARE_BINARY, "bare-webview", bare_loaded, {}, {}, {}},
                                  {HARBIX_BINARY, "harbix", harbix_first_answer, {}, {}, {}}};
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--user-home") {
            user_home = true;
        } else if (argument == "--also" && i + 1 < argc) {
            programs.push_back({argv[++i], "harbix", harbix_first_answer, {}, {}, {}});
        } else {
            rounds = std::stoi(argument);
        }
    }
    const fs::path home = fs::temp_directory_path() / ("harbix-bench-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    std::vector<std::string> environment{"SHELL=/bin/bash"};
    if (!user_home) environment.push_back("HOME=" + home.string());
    for (int round = 0; round < rounds; ++round) {
        // Each round starts with the next program, so none always runs first
        // (on a fresh page cache) or last (behind the others' leftovers).
        for (std::size_t step = 0; step < programs.size(); ++step) {
            Program& program = programs[(static_cast<std::size_t>(round) + step) % programs.size()];
            const Sample sample = measure(program.binary, program.browser, program.end_time, environment);
            program.ms.push_back(sample.ms);
            program.mb.push_back(sample.pss_mb);
            program.page_ms.push_back(sample.page_ms);
        }
        std::printf("round %d:", round + 1);
        for (const Program& program : programs) {
            std::printf("  %s %.0f ms (page from %.0f) %.1f MB", program.browser.c_str(), program.ms.back(),
                        program.page_ms.back(), program.mb.back());
        }
        std::printf("\n");
    }
    const Program& bare = programs[0];
    const Program& harbix = programs[1];
    const double hm = median(harbix.ms), bm = median(bare.ms), hp = median(harbix.mb), bp = median(bare.mb);
    std::printf("median time:  harbix %.0f ms, bare %.0f ms, ratio %.2f, difference %+.0f ms (target: ratio <= 1.10)\n",
                hm, bm, hm / bm, hm - bm);
    // Both programs of a round meet the same machine; the median of the
    // rounds' own ratios is steadier when the machine's speed drifts.
    const auto ratios = round_ratios(harbix, bare);
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("median of the rounds' ratios: %.2f (rounds %.2f to %.2f)\n", median(ratios), *lowest, *highest);
    // Where the time goes: before the page's navigation begins (the program
    // and WebKit's processes starting), and the page itself.
    std::printf("median start to page: harbix %.0f ms, bare %.0f ms; page to end: harbix %.0f ms, bare %.0f ms\n",
                median(harbix.page_ms), median(bare.page_ms), median(page_phase(harbix)), median(page_phase(bare)));
    std::printf("median PSS:   harbix %.1f MB, bare %.1f MB, ratio %.2f, difference %+.1f MB (target: <= 20 MB)\n", hp,
                bp, hp / bp, hp - bp);
    for (std::size_t i = 2; i < programs.size(); ++i) {
        const double om = median(programs[i].ms), op = median(programs[i].mb);
        std::printf("also %s: %.0f ms (ratio %.2f to bare, rounds' ratios %.2f; page to end %.0f ms), %.1f MB\n",
                    programs[i].binary.c_str(), om, om / bm, median(round_ratios(programs[i], bare)),
                    median(page_phase(programs[i])), op);
    }
    std::error_code ignored;  // WebKit may still be writing its cache there
    fs::remove_all(home, ignored);
    return 0;
}
