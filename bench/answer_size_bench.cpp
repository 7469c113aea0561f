// Peak memory of `fetch_models` and `fetch_notice` against answers of every
// size, served on 127.0.0.1: a 1 GB model list, a 300 MB manifest, and
// answers just within the limits, the realistic and the most expensive kind.
// Each case runs in a process of its own, so its peak resident size is its own.
//
//   build/bench/bench/answer_size_bench
//
// The peak minus the baseline case is what the answer cost; the limits are in
// app/src/input_limits.hpp.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/dispatcher.hpp"
#include "engine/settings.hpp"
#include "input_limits.hpp"
#include "shell/headless.hpp"
#include "testsupport/local_server.hpp"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

/// Writes a body piece by piece as a generator makes it: `next` appends the
/// piece at `offset` of the body; nothing larger than a piece is ever held.
using Generator = std::function<void(std::uint64_t offset, std::string& piece)>;

struct Body {
    std::uint64_t size;
    bool announce_length;
    Generator generate;
};

/// A model list of `size` bytes whose elements look like `element(i)`,
/// padded with blanks to the exact size.
Body model_list(std::uint64_t size, bool announce, std::function<std::string(std::uint64_t)> element) {
    const std::string head = R"({"object":"list","data":[)";
    const std::string tail = "]}";
    auto next = std::make_shared<std::uint64_t>(0);
    return {size, announce, [=](std::uint64_t offset, std::string& piece) {
                if (offset == 0) {
                    *next = 0;
                    piece += head;
                }
                while (piece.size() < 64 * 1024) {
                    std::string item = element(*next);
                    if (*next > 0) item.insert(item.begin(), ',');
                    if (offset + piece.size() + item.size() + tail.size() > size) {
                        const std::uint64_t room = size - offset - piece.size() - tail.size();
                        piece += std::string(room, ' ') + tail;
                        return;
                    }
                    piece += item;
                    ++*next;
                }
            }};
}

/// An entry the way the larger relays write them, about 330 bytes.
std::string realistic_model(std::uint64_t i) {
    const std::string n = std::to_string(i);
    return R"({"id":"provider/model-)" + n + R"(","display_name":"Provider: Model )" + n +
           R"(","description":"A general model with a long context window, good at code and reasoning; )"
           R"(billed per million tokens.","context_length":131072,"pricing":{"prompt":"0.000001",)"
           R"("completion":"0.000002"},"object":"model","created":1717171717,"owned_by":"relay"})";
}

std::string smallest_model(std::uint64_t) { return R"({"id":""})"; }

/// A manifest of `size` bytes: a notice, then a member made of `unit` repeated.
Body manifest(std::uint64_t size, bool announce, std::string unit) {
    const std::string head = R"({"notice":{"active":true,"text":"t"},"pad":[)";
    const std::string tail = "]}";
    return {size, announce, [=](std::uint64_t offset, std::string& piece) {
                if (offset == 0) piece += head;
                while (piece.size() < 64 * 1024) {
                    std::string item = unit;
                    if (offset + piece.size() != head.size()) item.insert(item.begin(), ',');
                    if (offset + piece.size() + item.size() + tail.size() > size) {
                        piece += std::string(size - offset - piece.size() - tail.size(), ' ') + tail;
                        return;
                    }
                    piece += item;
                }
            }};
}

void serve(testsupport::LocalServer& server, const Body& body) {
    server.http().Get(".*", [body](const httplib::Request&, httplib::Response& res) {
        auto provide = [body](std::size_t offset, httplib::DataSink& sink) {
            std::string piece;
            body.generate(offset, piece);
            return sink.write(piece.data(), piece.size());
        };
        if (body.announce_length) {
            res.set_content_provider(body.size, "application/json",
                                     [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         return provide(offset, sink);
                                     });
        } else {
            res.set_chunked_content_provider("application/json",
                                             [provide, size = body.size](std::size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= size) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return provide(offset, sink);
                                             });
        }
    });
}

struct Case {
    const char* name;
    const char* command;
    Body body;
};

/// Runs one case in this process: serve, call the command as the window does
/// (answer written out as JSON text), print a line about the answer.
void run_case(const Case& c, int out) {
    testsupport::LocalServer server;
    serve(server, c.body);
    auto settings = engine::Settings::defaults();
    settings.release_manifest_url = server.url("/downloads/latest.json");
    std::ostringstream events;
    app::HeadlessApplication application(settings, events);
    app::Dispatcher dispatcher(app::command_table(), application);
    const auto start = std::chrono::steady_clock::now();
    const app::Json args = std::string(c.command) == "fetch_models"
                               ? app::Json{{"baseUrl", server.url()}, {"apiKey", "k"}}
                               : app::Json::object();
    const auto answer = dispatcher.call(c.command, args);
    const std::string text = answer ? answer.value().dump() : app::Json(answer.error()).dump();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string summary = answer ? (answer.value().is_array() ? std::to_string(answer.value().size()) + " models"
                                                              : "notice")
                                 : answer.error();
    char line[512];
    std::snprintf(line, sizeof line, "%6.2f s  answer %7.1f MB  %s", seconds,
                  static_cast<double>(text.size()) / MiB, summary.c_str());
    (void)::write(out, line, std::strlen(line));
}

}  // namespace

int main() {
    const std::uint64_t GB = 1024 * MiB;
    const std::vector<Case> cases = {
        {"baseline: one model", "fetch_models", model_list(1000, true, realistic_model)},
        {"1 GB model list, no length", "fetch_models", model_list(GB, false, realistic_model)},
        {"1 GB model list, with length", "fetch_models", model_list(GB, true, realistic_model)},
        {"16 MiB of real-looking models", "fetch_models",
         model_list(app::limits::model_list_bytes, false, realistic_model)},
        {"100,000 models {\"id\":\"\"} (the count limit)", "fetch_models",
         model_list(app::limits::model_list_entries * 10 + 30, false, smallest_model)},
        {"16 MiB of models {\"id\":\"\"}", "fetch_models",
         model_list(app::limits::model_list_bytes, false, smallest_model)},
        {"300 MB manifest, no length", "fetch_notice", manifest(300 * MiB, false, "[]")},
        {"manifest at the limit, [] only", "fetch_notice", manifest(app::limits::manifest_bytes, false, "[]")},
    };
    std::printf("limits: model list %.0f MiB and %zu models, manifest %.0f MiB\n\n",
                static_cast<double>(app::limits::model_list_bytes) / MiB, app::limits::model_list_entries,
                static_cast<double>(app::limits::manifest_bytes) / MiB);
    std::printf("%-42s %9s  %s\n", "case", "peak RSS", "time, answer");
    long baseline_kb = 0;
    for (const auto& c : cases) {
        int pipe_fds[2];
        if (::pipe(pipe_fds) != 0) return 1;
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe_fds[0]);
            run_case(c, pipe_fds[1]);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, got);
        ::close(pipe_fds[0]);
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (baseline_kb == 0) baseline_kb = usage.ru_maxrss;
        std::printf("%-42s %6.1f MB  %s%s\n", c.name, static_cast<double>(usage.ru_maxrss) / 1024, report.c_str(),
                    WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "  (the case did not end normally)");
        std::printf("%-42s %6.1f MB  over the baseline\n", "", static_cast<double>(usage.ru_maxrss - baseline_kb) / 1024);
    }
    return 0;
}
