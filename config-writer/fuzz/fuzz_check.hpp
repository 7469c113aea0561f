#pragma once

// A broken invariant ends the run with the reason and the input, so libFuzzer
// keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace config_writer::fuzz {

[[noreturn]] inline void broken(std::string_view why, std::string_view input, std::string_view output = {}) {
    std::fprintf(stderr, "broken invariant: %.*s\n--- input ---\n%.*s\n--- output ---\n%.*s\n",
                 static_cast<int>(why.size()), why.data(), static_cast<int>(input.size()), input.data(),
                 static_cast<int>(output.size()), output.data());
    std::abort();
}

}  // namespace config_writer::fuzz
