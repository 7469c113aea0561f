/*
 * Runs a program with `--version` as a child process and turns what it prints into a release
 * version. One loop alternates between asking whether the child has ended and reading its pipes,
 * and leaves on the child's end, the deadline or too much output; the last two kill the process
 * group and answer a failure. Only after a successful exit is the gathered text trimmed and
 * parsed.
 */
#include "updater/version_probe.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "sys/process.hpp"

namespace app::updater {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = common::Unexpected<std::string>;

/// How long a pipe held open by something the program left running is
/// still read after the program itself ended.
constexpr auto orphan_grace = std::chrono::milliseconds(200);

// Rounds up, so that a limit below one second is not told as 0: 1500 ms gives 2499 / 1000 = 2, and
// 10000 ms stays 10.
long long whole_seconds(std::chrono::milliseconds limit) {
    return std::chrono::duration_cast<std::chrono::seconds>(limit + std::chrono::milliseconds(999)).count();
}

}  // namespace

common::Expected<ReleaseVersion, std::string> unpacked_version(const std::filesystem::path& program,
                                                               std::chrono::milliseconds limit) {
    // The time limit is ours, below: the child's group is killed on any way out.
    auto spawned = sys::Child::spawn(sys::Command{program.string(), {"--version"}, {}, std::nullopt});
    if (!spawned) {
        return Failure{"The update's program does not start: " + spawned.error()};
    }
    sys::Child child = std::move(spawned).value();
    const auto deadline = Clock::now() + limit;
    std::optional<sys::ExitStatus> status;
    std::optional<Clock::time_point> ended_at;
    std::string out;
    std::array<sys::Fd*, 2> pipes{&child.out(), &child.err()};

    for (;;) {
        const auto now = Clock::now();
        if (!status) {
            status = child.try_wait();
            if (status) {
                ended_at = now;
            }
        }
        const bool open = pipes[0]->valid() || pipes[1]->valid();
        // An ended child is not enough while a pipe is open, since output may still be waiting in
        // it. A child seen ended at 300 ms with a pipe held open is read until about 500 ms.
        if (status && (!open || now - *ended_at >= orphan_grace)) {
            break;
        }
        if (now >= deadline) {
            child.kill_group();
            return Failure{"The update's program did not tell its version within " +
                           std::to_string(whole_seconds(limit)) + " seconds (`--version` ran out of time)."};
        }
        // With both pipes closed the program is about to end: look again soon.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        bool flooded = false;
        // The wait is cut to 50 ms so that the child's end is noticed soon even when nothing is
        // printed, and to the time left so that the deadline holds.
        child.read_output(std::chrono::milliseconds(std::min<long long>(left, open ? 50 : 1)),
                          [&](int stream, std::string_view bytes) {
                              if (stream == 0) out.append(bytes);
                              flooded = flooded || out.size() > longest_version_output;
                          });
        if (flooded) {
            child.kill_group();
            return Failure{"The update's program printed more than " + std::to_string(longest_version_output) +
                           " bytes for `--version`."};
        }
    }
    if (!status->success()) {
        return Failure{std::string("The update's program does not run on this computer (`--version` failed).")};
    }
    std::string_view text = out;
    // Only the end is trimmed: "1.2.3\r\n" becomes "1.2.3", while leading blanks reach the parser.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.remove_suffix(1);
    }
    auto version = parse_release_version(text);
    if (!version) {
        return Failure{std::string("The update's program does not tell a valid version.")};
    }
    return std::move(*version);
}

}  // namespace app::updater
