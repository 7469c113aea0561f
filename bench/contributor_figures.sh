#!/usr/bin/env bash
# Prints what a new contributor waits for, each figure beside its goal:
#   - a fresh clone to the window: scripts/bootstrap.sh (apt-get) and then
#     `scripts/run.sh --version` (the build), apart and together;
#   - the test command, `scripts/test.sh`, in that clone (--test: it is long);
#   - the window against a bare WebKitGTK window, in alternated pairs
#     (bench/window/window_bench): first paint and PSS ratios.
#
#   bash bench/contributor_figures.sh [--test] [--rounds N] [--ccache]
#                                     [--skip-clone] [--skip-window]
#
# The clone is of this checkout's HEAD, into a temporary folder removed at the
# end. ccache is off for the clone's builds unless --ccache: a fresh machine
# has no cache. The UI's npm packages come from the machine's npm cache when it
# holds them. On a machine whose packages are in, bootstrap only checks them:
# its figure is then the check, not a fresh machine's apt-get.
set -euo pipefail

source_dir="$(cd "$(dirname "$0")/.." && pwd)"
run_tests=0
rounds=6
keep_ccache=0
do_clone=1
do_window=1
while (($#)); do
  case "$1" in
    --test) run_tests=1 ;;
    --rounds) rounds="${2:?--rounds needs a number}"; shift ;;
    --ccache) keep_ccache=1 ;;
    --skip-clone) do_clone=0 ;;
    --skip-window) do_window=0 ;;
    *) echo "contributor_figures: unknown argument: $1" >&2; exit 2 ;;
  esac
  shift
done
[[ "$rounds" =~ ^[1-9][0-9]*$ ]] || { echo "contributor_figures: --rounds wants a positive number" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/harbix-figures.XXXXXX")"
trap 'rm -rf "$work"' EXIT
report="$work/report"
: >"$report"

# figure NAME VALUE GOAL VERDICT: one line of the final table.
figure() { printf '%-40s %-22s goal %-14s %s\n' "$1" "$2" "$3" "$4" >>"$report"; }
# Whole seconds a command took; its output goes to LOG, and the processor
# time of all its processes (user + system, what a shared machine does not
# inflate as it does the wall time) to $work/cpu.
timed() {
  local log="$1"; shift
  local start end
  start=$(date +%s.%N)
  # `times` in a shell of its own: the second line is what its children used.
  if ! bash -c '"$@"; status=$?; times >&3; exit $status' timed "$@" >"$log" 2>&1 3>"$work/cpu.times"; then
    echo "contributor_figures: failed: $* (last lines of $log):" >&2
    tail -n 20 "$log" >&2
    return 1
  fi
  end=$(date +%s.%N)
  sed -n 2p "$work/cpu.times" | tr 'ms' '  ' |
    awk '{ printf "%.0f\n", $1 * 60 + $2 + $3 * 60 + $4 }' >"$work/cpu"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.0f", e - s }'
}
verdict() { awk -v v="$1" -v g="$2" 'BEGIN { print (v <= g ? "met" : "not met") }'; }
minutes() { awk -v s="$1" 'BEGIN { printf "%d min %02d s", s / 60, s % 60 }'; }

if ((do_clone)); then
  echo "cloning $(git -C "$source_dir" rev-parse --short HEAD) into $work/harbix" >&2
  git clone --quiet --no-hardlinks "$source_dir" "$work/harbix"
  ((keep_ccache)) || export CCACHE_DISABLE=1
  echo "bootstrap (apt-get) ..." >&2
  apt_s=$(cd "$work/harbix" && timed "$work/bootstrap.log" bash scripts/bootstrap.sh)
  echo "scripts/run.sh --version (the build) ..." >&2
  build_s=$(cd "$work/harbix" && timed "$work/run.log" bash scripts/run.sh --version)
  build_cpu_s=$(cat "$work/cpu")
  targets=$(grep -c '^\[[0-9]*/[0-9]*\]' "$work/run.log" || true)
  together=$((apt_s + build_s))
  figure "clone to window: apt-get (bootstrap)" "$(minutes "$apt_s")" "-" ""
  figure "clone to window: build ($targets steps)" "$(minutes "$build_s")" "-" ""
  figure "clone to window: build, processor time" "$(minutes "$build_cpu_s")" "-" ""
  figure "clone to window: together" "$(minutes "$together")" "<= 3 min" "$(verdict "$together" 180)"
  if ((run_tests)); then
    echo "scripts/test.sh (long) ..." >&2
    test_s=$(cd "$work/harbix" && timed "$work/test.log" bash scripts/test.sh)
    figure "test command (scripts/test.sh)" "$(minutes "$test_s")" "<= 25 min" "$(verdict "$test_s" 1500)"
  fi
fi

if ((do_window)); then
  echo "window_bench, $rounds alternated pairs ..." >&2
  (cd "$source_dir" && cmake --preset bench >"$work/bench-configure.log" 2>&1 &&
    cmake --build --preset bench --target window_bench >"$work/bench-build.log" 2>&1) || {
    echo "contributor_figures: building window_bench failed:" >&2
    tail -n 20 "$work/bench-configure.log" "$work/bench-build.log" >&2 2>/dev/null
    exit 1
  }
  xvfb-run -a "$source_dir/build/bench/bench/window/window_bench" "$rounds" | tee "$work/window.log" >&2
  paint=$(sed -n "s/^median of the rounds' ratios: \([0-9.]*\).*/\1/p" "$work/window.log")
  pss_line=$(grep '^median PSS:' "$work/window.log")
  pss=$(sed -n 's/.*ratio \([0-9.]*\).*/\1/p' <<<"$pss_line")
  pss_mb=$(sed -n 's/.*harbix \([0-9.]* MB\), bare \([0-9.]* MB\).*/\1 vs \2/p' <<<"$pss_line")
  figure "first paint / bare window" "${paint}x" "<= 0.5x" "$(verdict "$paint" 0.5)"
  figure "PSS / bare window ($pss_mb)" "${pss}x" "<= 0.7x" "$(verdict "$pss" 0.7)"
fi

echo
cat "$report"
