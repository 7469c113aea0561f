#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "sys/process.hpp"

namespace app::updater {

/// The running program's real path (links resolved), or nothing.
[[nodiscard]] std::filesystem::path running_program();

/// The arguments this process was started with, without the program name.
[[nodiscard]] std::vector<std::string> running_arguments();

/// The command that starts `program` again with `args`: the program itself,
/// or on macOS, for a program inside an application bundle, LaunchServices
/// opening a new instance of the bundle.
[[nodiscard]] sys::Command restart_command(const std::filesystem::path& program, std::vector<std::string> args);

/// Starts `program` with this process's own arguments and, once it has
/// started, ends this process at once (exit status 0). A command-line run
/// (`harbix invoke ...`) has no window to bring back: nothing is started and
/// it answers. Also answers, with the operating system's description, when
/// the program cannot be started; this process then goes on.
[[nodiscard]] common::Expected<common::Done, std::string> restart_into(const std::filesystem::path& program);

}  // namespace app::updater
