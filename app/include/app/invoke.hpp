#pragma once

#include <iosfwd>

namespace app {

/// `harbix invoke COMMAND [JSON-ARGS]`: runs one command, prints its answer as
/// JSON on `out` and every event as one line on `err`, and returns the exit
/// status (0 answered, 1 error text, 2 unusable command line).
int run_invoke(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace app
