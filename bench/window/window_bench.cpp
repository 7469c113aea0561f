// Compares harbix with a bare WebKitGTK program in one run, both started by
// WebKitWebDriver: time from the new-session request (which starts the
// program) to harbix's first answered call (the footer's version) or the bare
// page's load, and the PSS of the program's whole process tree.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "webdriver.hpp"

namespace fs = std::filesystem;

namespace {

struct Sample {
    double ms;
    double pss_mb;
};

std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> result;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state;
        int parent = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent);
        result[std::stoi(name)] = parent;
    }
    return result;
}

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
    const auto table = parents();
    std::vector<pid_t> frontier{driver};
    long total = 0;
    while (!frontier.empty()) {
        const pid_t parent = frontier.back();
        frontier.pop_back();
        for (const auto& [pid, ppid] : table) {
            if (ppid == parent) {
                total += pss_kb(pid);
                frontier.push_back(pid);
            }
        }
    }
    return static_cast<double>(total) / 1024.0;
}

Sample measure(const std::string& binary, const std::string& browser, const std::string& ready) {
    e2e::WebDriver driver(WEBKIT_WEBDRIVER, binary, {}, browser);
    while (driver.execute("return Boolean(" + ready + ");") != true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - driver.session_requested()).count();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let start-up work settle before counting memory
    return {ms, tree_pss_mb(driver.driver_pid())};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::stoi(argv[1]) : 5;
    std::vector<double> harbix_ms, harbix_mb, bare_ms, bare_mb;
    for (int round = 0; round < rounds; ++round) {
        const Sample bare = measure(BARE_BINARY, "bare-webview", "document.readyState === 'complete'");
        const Sample harbix = measure(
            HARBIX_BINARY, "harbix",
            "document.querySelector('.footer-text') && document.querySelector('.footer-text').textContent.includes(' · v')");
        bare_ms.push_back(bare.ms);
        bare_mb.push_back(bare.pss_mb);
        harbix_ms.push_back(harbix.ms);
        harbix_mb.push_back(harbix.pss_mb);
        std::printf("round %d: harbix %.0f ms %.1f MB, bare %.0f ms %.1f MB\n", round + 1, harbix.ms, harbix.pss_mb,
                    bare.ms, bare.pss_mb);
    }
    const double hm = median(harbix_ms), bm = median(bare_ms), hp = median(harbix_mb), bp = median(bare_mb);
    std::printf("median time:  harbix %.0f ms, bare %.0f ms, ratio %.2f, difference %+.0f ms (target: ratio <= 1.10)\n",
                hm, bm, hm / bm, hm - bm);
    std::printf("median PSS:   harbix %.1f MB, bare %.1f MB, ratio %.2f, difference %+.1f MB (target: <= 20 MB)\n", hp,
                bp, hp / bp, hp - bp);
    return 0;
}
