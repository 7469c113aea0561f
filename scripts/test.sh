#!/usr/bin/env bash
# Builds Harbix with warnings as errors and runs every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh --test
cmake --preset ci
cmake --build --preset ci
ctest --preset ci
