#!/usr/bin/env bash
# Packs the program this build made with packaging/package.sh, as a release
# does, and holds what it wrote to Debian's own checks: lintian on the .deb
# (any error or warning fails), desktop-file-validate on the menu entries,
# the program stripped with its debug symbols beside the release files, and
# the manual pages in both the .deb and the archive.
#
#   tests/packaging/debian_checks.sh PROGRAM
set -euo pipefail

program=$1
repo=$(cd "$(dirname "$0")/../.." && pwd -P)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "debian_checks: $*" >&2; exit 1; }

# A build folder as package.sh reads it, trusting a key made here.
minisign -G -W -q -p "$work/release.pub" -s "$work/release.key" > /dev/null
mkdir -p "$work/build/app"
cp "$program" "$work/build/app/harbix"
printf 'HARBIX_UPDATE_PUBLIC_KEY:STRING=%s\n' "$(base64 -w0 "$work/release.pub")" > "$work/build/CMakeCache.txt"
# Notes long enough to be wrapped in the changelog, in both scripts.
printf '%s\n' '- 修复了更新' \
  '- The release notes become the changelog entry, wrapped to the width Debian asks for, one item a line.' \
  '- 这一行很长：它说明更新之后程序会重新启动，窗口回到原来的位置，已经写好的配置文件保持不变，安装日志也不会丢失，用户无需再做任何事情。' \
  > "$work/notes.md"
HARBIX_SIGNING_KEY_FILE="$work/release.key" SOURCE_DATE_EPOCH=1767225600 \
  bash "$repo/packaging/package.sh" --build "$work/build" --out "$work/out" \
  --base-url https://127.0.0.1:9/harbix --notes-file "$work/notes.md" > "$work/package.log" 2>&1 ||
  { cat "$work/package.log" >&2; fail "package.sh failed"; }

version=$("$program" --version)
debs=("$work/out/harbix_${version}_"*.deb)
deb=${debs[0]}
[[ -f "$deb" ]] || fail "no .deb in $(ls "$work/out")"
name=$(basename "$deb" .deb)
archives=("$work/out/harbix-$version-linux-"*.tar.gz)
archive=${archives[0]}
top=$(basename "$archive" .tar.gz)
debug="$work/out/$top.debug"

# Debian's checks: lintian prints every tag; errors and warnings fail.
lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'root privileges' >&2) ||
  fail "lintian finds errors or warnings in $name.deb"

mkdir -p "$work/deb"
dpkg-deb -x "$deb" "$work/deb"
desktop-file-validate "$work/deb/usr/share/applications/harbix.desktop" ||
  fail "the .deb's desktop entry does not validate"
# The entry the archive's install.sh writes, for a folder whose path needs quoting.
mkdir -p "$work/we ird \$dir"
tar -xzf "$archive" -C "$work/we ird \$dir"
HOME="$work/home" XDG_DATA_HOME='' sh "$work/we ird \$dir/$top/install.sh" > /dev/null
desktop-file-validate "$work/home/.local/share/applications/harbix.desktop" ||
  fail "the desktop entry install.sh writes does not validate"

# Stripped, with the symbols beside the release and not in it.
for packed in "$work/deb/usr/bin/harbix" "$work/we ird \$dir/$top/harbix"; do
  ! readelf -S "$packed" | grep -Eq '\.(symtab|debug_info) ' || fail "$packed is not stripped"
  [[ "$(readelf -p .gnu_debuglink "$packed" | sed -n 's/^ *\[ *0\] *//p')" == "$top.debug" ]] ||
    fail "$packed does not name its debug file $top.debug"
done
readelf -S "$debug" 2> /dev/null | grep -q '\.debug_info ' || fail "$debug holds no debug symbols"
! dpkg-deb -c "$deb" | grep -q '\.debug$' || fail "the .deb carries debug symbols"
! tar -tzf "$archive" | grep -q '\.debug$' || fail "the archive carries debug symbols"

# The manual pages in both, for this version.
for page in harbix.1 harbix-invoke.1; do
  zcat "$work/deb/usr/share/man/man1/$page.gz" | grep -q "\"Harbix $version\"" ||
    fail "the .deb lacks the manual page $page of $version"
  grep -q "\"Harbix $version\"" "$work/we ird \$dir/$top/man/man1/$page" ||
    fail "the archive lacks the manual page $page of $version"
done
echo "debian_checks: $name.deb and $top.tar.gz pass"
