#include <cstring>
#include <iostream>

#include "app/headless.hpp"
#include "engine/settings.hpp"

namespace {

void print_usage(std::ostream& out) {
    out << "Qelvo AI 工具箱 " << engine::app_version() << "\n"
        << "usage:\n"
        << "  harbix                              open the window\n"
        << "  harbix invoke COMMAND [JSON-ARGS]   run one command and print its answer\n"
        << "  harbix --version                    print the version\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << engine::app_version() << '\n';
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) {
        return app::run_invoke(argc - 2, argv + 2, std::cout, std::cerr);
    }
    if (argc >= 2) {
        print_usage(std::cerr);
        return 2;
    }
    // The window arrives with the GTK shell; until then, say how to use us.
    print_usage(std::cout);
    return 0;
}
