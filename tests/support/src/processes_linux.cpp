#include "testsupport/processes.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace testsupport {

std::vector<std::string> processes_mentioning(const std::string& part) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const std::string self = std::to_string(::getpid());
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string command_line(std::istreambuf_iterator<char>(in), {});
        std::replace(command_line.begin(), command_line.end(), '\0', ' ');
        if (command_line.find(part) != std::string::npos) found.push_back(name + ": " + command_line);
    }
    return found;
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state follows the name in parentheses, which may itself hold ") ".
    const auto state = line.rfind(')');
    return state != std::string::npos && state + 2 < line.size() && line[state + 2] != 'Z' && line[state + 2] != 'X';
}

}  // namespace testsupport
