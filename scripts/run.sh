#!/usr/bin/env bash
# Builds Harbix and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
# Only the program itself: the test suites (and the packages they need,
# which bootstrap.sh installs only with --test) are scripts/test.sh's business.
cmake --preset default -DHARBIX_BUILD_TESTS=OFF
cmake --build --preset default --target harbix
if [[ "$(uname -s)" == "Darwin" ]]; then
  # The program inside its application bundle, which gives it its name, icon and notifications.
  exec ./build/default/app/harbix.app/Contents/MacOS/harbix "$@"
fi
exec ./build/default/app/harbix "$@"
