#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, `fuzz` preset) and runs each for a
# given time. Seeds come from tests/testdata and the golden inputs; the
# growing corpus and any crash inputs stay under build/fuzz/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#   targets: json5_fuzz toml_edit_fuzz yaml_edit_fuzz hermes_entries_fuzz (default: all, one after another)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(json5_fuzz toml_edit_fuzz yaml_edit_fuzz hermes_entries_fuzz)
testdata=$root/tests/testdata
golden=$root/config-writer/tests/golden
build=$root/build/fuzz

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target "${targets[@]}"

seeds_of() {
    case $1 in
        json5_fuzz) echo "$testdata/json5-tests $golden/openclaw $golden/claude" ;;
        toml_edit_fuzz) echo "$testdata/toml-test $golden/codex" ;;
        yaml_edit_fuzz | hermes_entries_fuzz) echo "$testdata/yaml-test-suite $golden/hermes" ;;
        *) echo "unknown target $1" >&2; exit 2 ;;
    esac
}

# libfyaml 0.7.12 loses about 1 KB inside itself on some malformed flow
# mappings, even when every event is freed and the parser destroyed, and we
# keep (never free) a parser it would crash freeing; LeakSanitizer would stop
# the YAML run on that, per input or at exit, instead of looking for faults
# of ours.
extra_of() {
    case $1 in
        yaml_edit_fuzz | hermes_entries_fuzz) echo "-detect_leaks=0" ;;
        *) echo "" ;;
    esac
}
asan_options_of() {
    case $1 in
        yaml_edit_fuzz | hermes_entries_fuzz) echo "detect_leaks=0" ;;
        *) echo "${ASAN_OPTIONS:-}" ;;
    esac
}

for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    artifacts=$build/artifacts/$target/
    mkdir -p "$corpus" "$artifacts"
    log=$build/$target.log
    echo "== $target for ${seconds}s (log: $log)"
    # shellcheck disable=SC2046
    ASAN_OPTIONS=$(asan_options_of "$target") "$build/config-writer/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts" $(extra_of "$target") "$corpus" $(seeds_of "$target") >"$log" 2>&1 \
        || { tail -n 60 "$log"; echo "== $target FAILED (inputs in $artifacts)"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$log"
done
