// The install log under a flood: the Hermes site's installer prints N lines as
// fast as awk writes them, through a real run_install in the real window
// (the newcomer build and its loopback world), N = 500 and 50,000. Per run:
// time from the click on "开始安装" to the frame that shows the last line,
// the longest gap between painted frames meanwhile (requestAnimationFrame
// timestamps gathered in the page), when the last line reached the page (when
// the page's event hook can be watched), and the CPU time harbix and WebKit's
// web process spent meanwhile.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/window/log_bench [rounds]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "session.hpp"
#include "world.hpp"

namespace {

using nlohmann::json;

struct Sample {
    double shown_ms = 0;
    double longest_gap_ms = 0;
    double arrived_ms = -1;
    int frames = 0;
    /// CPU time spent meanwhile by harbix (core and window) and by WebKit's web process.
    double core_cpu_ms = 0;
    double web_cpu_ms = 0;
};

/// CPU time (user and system) of the driver's descendants, summed by program name.
std::map<std::string, double> cpu_ms(pid_t driver) {
    std::map<std::string, double> total;
    const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    for (const pid_t pid : e2e::descendants(driver)) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        std::vector<std::string> fields;
        while (rest >> field) fields.push_back(field);
        if (fields.size() < 13) continue;  // state is field 3; utime and stime are 14 and 15
        total[line.substr(open + 1, close - open - 1)] += (std::stod(fields[11]) + std::stod(fields[12])) * tick_ms;
    }
    return total;
}

std::string last_line(int lines) {
    return "qelvo-bench line " + std::to_string(lines) + " of " + std::to_string(lines) + ": unpacking component " +
           std::to_string(lines) + " ...";
}

// Watches the run from the click on the start button: every frame's time,
// the frame whose log holds the last line, and (when the page's event hook is
// there to wrap) the moment that line arrived from the core.
const char* const watch_js = R"JS(
  const last = arguments[0];
  const w = window;
  w.__bench = { start: null, frames: [], shown: null, arrived: null };
  document.addEventListener('click', (event) => {
    if (event.target.closest('.add-start') && w.__bench.start === null) w.__bench.start = performance.now();
  }, true);
  const hook = w.__harbix;
  if (hook && typeof hook.emit === 'function') {
    const emit = hook.emit;
    hook.emit = function (channel, payload) {
      if (channel === 'install-log' && payload && payload.line === last && w.__bench.arrived === null) {
        w.__bench.arrived = performance.now();
      }
      return emit.apply(this, arguments);
    };
  }
  const tick = (time) => {
    const b = w.__bench;
    if (b.start !== null && b.shown === null) {
      b.frames.push(time);
      const blocks = document.querySelectorAll('.install-log .log-block');
      for (let i = Math.max(0, blocks.length - 2); i < blocks.length; i++) {
        if (blocks[i].textContent.includes(last)) { b.shown = time; break; }
      }
    }
    if (b.shown === null) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);)JS";

Sample run_once(int lines) {
    const std::string gate = "http://127.0.0.1:" + std::to_string(HARBIX_NEWCOMER_HERMES_PORT) + "/gate/hermes";
    const std::string script = "#!/bin/bash\nawk 'BEGIN { for (i = 1; i <= " + std::to_string(lines) +
                               "; i++) printf \"qelvo-bench line %d of " + std::to_string(lines) +
                               ": unpacking component %d ...\\n\", i, i }'\n" + newcomer::hermes_installer(gate);
    newcomer::World world(newcomer::Ports{.npm = HARBIX_NEWCOMER_NPM_PORT,
                                          .node = HARBIX_NEWCOMER_NODE_PORT,
                                          .hermes = HARBIX_NEWCOMER_HERMES_PORT,
                                          .relay = HARBIX_NEWCOMER_RELAY_PORT,
                                          .manifest = HARBIX_NEWCOMER_MANIFEST_PORT},
                          {.missing_packages = {}, .hermes_script = script});
    newcomer::Session session(world.launcher(HARBIX_NEWCOMER_BINARY), HARBIX_NEWCOMER_BINARY,
                              world.desktop_environment());
    session.wait_for("document.querySelectorAll('.add-card').length === 4");
    session.click_text(".tab", "添加工具");
    for (const std::string other : {"claude-code", "codex", "openclaw"}) {
        session.click(".pick-row[data-tool=" + other + "] .pick-check");
    }
    session.click_text("button", "下一步:检查网络（已选 1 个）");
    session.find_text("button", "开始安装");
    session.js(watch_js, json::array({last_line(lines)}));
    const auto before = cpu_ms(session.driver().driver_pid());
    session.click(".add-start");
    session.wait_for("window.__bench.shown !== null", std::chrono::seconds(600));
    const auto after = cpu_ms(session.driver().driver_pid());
    const json b = session.js("return window.__bench;");
    Sample sample;
    const auto spent = [&](const std::string& name) {
        const auto was = before.find(name);
        const auto is = after.find(name);
        return (is == after.end() ? 0 : is->second) - (was == before.end() ? 0 : was->second);
    };
    sample.core_cpu_ms = spent("harbix_newcomer");
    sample.web_cpu_ms = spent("WebKitWebProces");
    const double start = b["start"].get<double>();
    sample.shown_ms = b["shown"].get<double>() - start;
    if (b["arrived"].is_number()) sample.arrived_ms = b["arrived"].get<double>() - start;
    double previous = start;
    for (const auto& frame : b["frames"]) {
        const double time = frame.get<double>();
        sample.longest_gap_ms = std::max(sample.longest_gap_ms, time - previous);
        previous = time;
        ++sample.frames;
    }
    // The run ends as a user's would, so nothing is left running.
    session.find_text("*", "全部装好了!正在带你回到「我的工具」…");
    return sample;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::printf("%8s %5s %18s %15s %20s %7s %14s %13s\n", "lines", "round", "last line shown ms", "longest gap ms",
                "last line arrived ms", "frames", "harbix cpu ms", "web cpu ms");
    std::vector<std::pair<int, std::vector<Sample>>> results;
    for (const int lines : {500, 50000}) {
        results.push_back({lines, {}});
        for (int round = 1; round <= rounds; ++round) {
            const Sample s = run_once(lines);
            results.back().second.push_back(s);
            std::printf("%8d %5d %18.0f %15.0f %20.0f %7d %14.0f %13.0f\n", lines, round, s.shown_ms,
                        s.longest_gap_ms, s.arrived_ms, s.frames, s.core_cpu_ms, s.web_cpu_ms);
            std::fflush(stdout);
        }
    }
    std::printf("\nmedians\n");
    for (const auto& [lines, samples] : results) {
        std::vector<double> shown;
        std::vector<double> gap;
        std::vector<double> arrived;
        for (const auto& s : samples) {
            shown.push_back(s.shown_ms);
            gap.push_back(s.longest_gap_ms);
            arrived.push_back(s.arrived_ms);
        }
        std::printf("%8d lines: last line shown %.0f ms (%.3f ms a line), longest frame gap %.0f ms, "
                    "last line reached the page %.0f ms\n",
                    lines, median(shown), median(shown) / lines, median(gap), median(arrived));
    }
    const double low = median([&] {
        std::vector<double> v;
        for (const auto& s : results.front().second) v.push_back(s.shown_ms);
        return v;
    }());
    const double high = median([&] {
        std::vector<double> v;
        for (const auto& s : results.back().second) v.push_back(s.shown_ms);
        return v;
    }());
    std::printf("each line beyond the first 500: %.3f ms\n", (high - low) / (50000 - 500));
    return 0;
}
