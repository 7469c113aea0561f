#!/usr/bin/env bash
# Builds Harbix and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake --preset default
cmake --build --preset default
exec ./build/default/app/harbix "$@"
