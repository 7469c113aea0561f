#pragma once

#include <chrono>
#include <string>

#include "common/expected.hpp"
#include "engine/mirrors.hpp"
#include "event_sink.hpp"

namespace app {

/// How long a finished command's standard-error reader may still take to
/// reach the end of its stream before the runner returns without it.
inline constexpr std::chrono::milliseconds stderr_grace{1000};

/// Runs one command line in the user's login shell with `env` added to the
/// inherited environment, sending each line of its standard output and
/// standard error to `events` as a "log" event on "install-log" as soon as it
/// is read.
/// Answers whether it exited with code 0 (false for another code or a
/// signal), or the error text "启动失败:<reason>" when the shell cannot be
/// started (nothing is sent) or "执行出错:<reason>" when waiting fails.
/// Returns once the command has ended and standard error has been read to
/// its end, or the grace has passed; error lines after that are not sent.
/// Throws std::system_error when no thread can be made for standard error.
[[nodiscard]] common::Expected<bool, std::string> run_command_streaming(EventSink& events,
                                                                        const std::string& command,
                                                                        const engine::EnvList& env);

}  // namespace app
