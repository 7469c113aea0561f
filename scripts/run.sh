#!/usr/bin/env bash
# Builds Harbix and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# Only the program itself: the test suites (and the packages they need,
# which bootstrap.sh installs only with --test) are scripts/test.sh's business.
cmake --preset default -DHARBIX_BUILD_TESTS=OFF
cmake --build --preset default --target harbix
exec ./build/default/app/harbix "$@"
