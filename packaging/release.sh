#!/usr/bin/env bash
# Makes a signed release from this checkout: installs what building and
# packing need, builds harbix in build/release, and packs it (package.sh):
# the Linux archive, the .deb, the macOS bundle, signatures and latest.json.
#
#   packaging/release.sh --base-url https://download.example.com/harbix \
#       [--notes-file NOTES] [--keep-notice-from CURRENT-latest.json] \
#       [--key SECRET-KEY-FILE] [--out dist] [--version X.Y.Z] [-- CMAKE-ARGS...]
#
# The files go to OUT/VERSION (default dist/VERSION). --version builds the
# release as another version than the project's (test releases); arguments
# after "--" go to CMake (a test release may point HARBIX_RELEASE_MANIFEST_URL
# or HARBIX_UPDATE_CA_FILE at a local server). The key is read as package.sh
# says; HARBIX_UPDATE_PUBLIC_KEY in the environment configures the build with
# another update key than cmake/HarbixSettings.cmake's.
set -euo pipefail
cd "$(dirname "$0")/.."

out=dist version='' build=build/release
pack_args=() cmake_args=()
while (($#)); do
  case "$1" in
    --out) out=$2; shift 2 ;;
    --version) version=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --base-url | --notes-file | --keep-notice-from | --key) pack_args+=("$1" "$2"); shift 2 ;;
    --) shift; cmake_args=("$@"); break ;;
    *) echo "release.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bash scripts/bootstrap.sh --release

configure=(-S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARBIX_BUILD_TESTS=OFF
           -DHARBIX_BUILD_BENCH=OFF -DHARBIX_WERROR=OFF -DHARBIX_VERSION_OVERRIDE="$version")
[[ -n "${HARBIX_UPDATE_PUBLIC_KEY:-}" ]] && configure+=(-DHARBIX_UPDATE_PUBLIC_KEY="$HARBIX_UPDATE_PUBLIC_KEY")
# ${a[@]+"${a[@]}"}: macOS's bash 3.2 takes an empty "${a[@]}" for an unset
# variable under set -u.
cmake "${configure[@]}" ${cmake_args[@]+"${cmake_args[@]}"}
cmake --build "$build" --target harbix

program="$build/app/harbix"
[[ -x "$build/app/harbix.app/Contents/MacOS/harbix" ]] && program="$build/app/harbix.app/Contents/MacOS/harbix"
built_version=$("$program" --version)
bash packaging/package.sh --build "$build" --out "$out/$built_version" ${pack_args[@]+"${pack_args[@]}"}
