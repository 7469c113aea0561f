#!/usr/bin/env bash
# Packs a built harbix program into this machine's release files, signs them
# and writes the manifest. packaging/release.sh builds and then calls this;
# run it alone to pack a build made otherwise.
#
#   packaging/package.sh --build build/release --out dist/0.1.17 \
#       --base-url https://download.example.com/harbix \
#       [--notes-file NOTES] [--keep-notice-from CURRENT-latest.json] [--key SECRET-KEY-FILE]
#
# The secret key comes from --key, or the file named by HARBIX_SIGNING_KEY_FILE,
# or the key file's text in HARBIX_SIGNING_KEY; never from the repository.
# HARBIX_SIGNING_KEY_PASSWORD answers minisign's password question (else it
# asks on the terminal). SOURCE_DATE_EPOCH fixes the archives' file times.
#
# Writes into --out:
#   harbix-V-linux-ARCH.tar.gz       the per-user release folder the updater swaps
#   harbix_V_DEBARCH.deb             the Debian package (CPack)
#   harbix-V-darwin-layout.app.tar.gz  on Linux: the macOS bundle layout around
#                                    the Linux program, to check the layout; not
#                                    signed, not in the manifest
#   harbix-V-darwin-ARCH.app.tar.gz  on macOS: the real bundle
#   *.minisig                        signatures of the release archives and the .deb
#   latest.json                      the manifest for the archives in --out
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd -P)
repo=$(cd "$here/.." && pwd -P)

build='' out='' base_url='' notes_file='' notice_from=''
key_file=${HARBIX_SIGNING_KEY_FILE:-}
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --base-url) base_url=$2; shift 2 ;;
    --notes-file) notes_file=$2; shift 2 ;;
    --keep-notice-from) notice_from=$2; shift 2 ;;
    --key) key_file=$2; shift 2 ;;
    *) echo "package.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
die() { echo "package.sh: $*" >&2; exit 1; }
program="$build/app/harbix"
[[ -x "$program" && -f "$build/CMakeCache.txt" ]] || die "--build must name a CMake build folder with app/harbix"
[[ -n "$out" ]] || die "--out is required"
[[ "$base_url" == https://* ]] || die "--base-url must be an https address"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the signing key -------------------------------------------------------
if [[ -z "$key_file" && -n "${HARBIX_SIGNING_KEY:-}" ]]; then
  key_file="$work/signing.key"
  (umask 077 && printf '%s\n' "$HARBIX_SIGNING_KEY" > "$key_file")
fi
[[ -n "$key_file" && -f "$key_file" ]] ||
  die "no secret key: give --key FILE, HARBIX_SIGNING_KEY_FILE or HARBIX_SIGNING_KEY"
key_real=$(cd "$(dirname "$key_file")" && pwd -P)/$(basename "$key_file")
[[ "$key_real" != "$repo"/* ]] || die "the secret key must not live in the repository ($key_real)"

minisign_with_password() {
  if [[ -n "${HARBIX_SIGNING_KEY_PASSWORD:-}" ]]; then
    printf '%s\n' "$HARBIX_SIGNING_KEY_PASSWORD" | minisign "$@"
  else
    minisign "$@"
  fi
}

# The build must trust the key we sign with, or no copy of it would accept
# the next release; and copies out there trust the key they were built with.
minisign_with_password -R -s "$key_file" -p "$work/signing.pub" >/dev/null
signing_key_line=$(sed -n 2p "$work/signing.pub")
build_key=$(sed -n 's/^HARBIX_UPDATE_PUBLIC_KEY:STRING=//p' "$build/CMakeCache.txt")
build_key_line=$(printf '%s' "$build_key" | base64 -d 2>/dev/null | sed -n 2p)
[[ "$signing_key_line" == "$build_key_line" ]] ||
  die "the build's update key ($build_key_line) is not the signing key's ($signing_key_line)"

# --- names -----------------------------------------------------------------
version=$("$program" --version)
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "the program tells no version: $version"
os=$(uname -s)
arch=$(uname -m)
case "$arch" in
  x86_64 | amd64) arch=x86_64 ;;
  aarch64 | arm64) arch=aarch64 ;;
  *) die "no releases for processor $arch" ;;
esac
mkdir -p "$out"
out=$(cd "$out" && pwd -P)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(date +%s)}

# A tar.gz of one folder, the same bytes for the same files and time.
pack() { # folder archive
  local parent name
  parent=$(dirname "$1")
  name=$(basename "$1")
  if tar --version 2>/dev/null | grep -q 'GNU tar'; then
    tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
      --format=gnu -C "$parent" -cf - "$name" | gzip -n > "$2"
  else
    tar -C "$parent" -cf - "$name" | gzip -n > "$2"
  fi
}

# --- Linux: the release folder ---------------------------------------------
linux_name="harbix-$version-linux-$arch"
folder="$work/$linux_name"
mkdir -p "$folder/resources" "$folder/icons"
install -m 755 "$program" "$folder/harbix"
install -m 644 "$here/icons/32x32.png" "$here/icons/128x128.png" "$here/icons/128x128@2x.png" "$folder/icons/"
install -m 644 "$here/linux/harbix.desktop" "$folder/harbix.desktop"
install -m 755 "$here/linux/install.sh" "$folder/install.sh"
chmod 755 "$folder" "$folder/resources" "$folder/icons"

signed=()
if [[ "$os" == Linux ]]; then
  pack "$folder" "$out/$linux_name.tar.gz"
  signed+=("$out/$linux_name.tar.gz")

  # The Debian package, from the same folder.
  deb_arch=$(dpkg --print-architecture)
  cmake -S "$here/deb" -B "$work/deb" -DHARBIX_RELEASE_FOLDER="$folder" \
    -DHARBIX_PACKAGE_VERSION="$version" -DHARBIX_DEB_ARCHITECTURE="$deb_arch" >/dev/null
  (cd "$work/deb" && cpack -B "$work/deb/out" >/dev/null)
  cp "$work/deb/out/harbix_${version}_${deb_arch}.deb" "$out/"
  signed+=("$out/harbix_${version}_${deb_arch}.deb")
fi

# --- macOS: the bundle -----------------------------------------------------
bundle="$work/mac/QelvoAI工具箱.app"
mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources"
sed "s/@VERSION@/$version/g" "$here/macos/Info.plist.in" > "$bundle/Contents/Info.plist"
printf 'APPL????' > "$bundle/Contents/PkgInfo"
install -m 755 "$program" "$bundle/Contents/MacOS/harbix"
install -m 644 "$here/icons/icon.icns" "$here/icons/32x32.png" "$here/icons/128x128.png" \
  "$here/icons/128x128@2x.png" "$bundle/Contents/Resources/"
chmod -R u+rwX,go+rX,go-w "$work/mac"
if [[ "$os" == Darwin ]]; then
  pack "$bundle" "$out/harbix-$version-darwin-$arch.app.tar.gz"
  signed+=("$out/harbix-$version-darwin-$arch.app.tar.gz")
else
  pack "$bundle" "$out/harbix-$version-darwin-layout.app.tar.gz"
fi

# --- signatures and the manifest -------------------------------------------
# One minisign run signs every file, so an encrypted key asks once.
minisign_with_password -S -s "$key_file" -m "${signed[@]}" >/dev/null
manifest_args=(--version "$version" --base-url "$base_url" --out "$out/latest.json")
[[ -n "$notes_file" ]] && manifest_args+=(--notes-file "$notes_file")
[[ -n "$notice_from" ]] && manifest_args+=(--keep-notice-from "$notice_from")
manifest_args+=(--pub-date "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ 2>/dev/null ||
  date -u -r "$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ)")
node "$here/manifest.mjs" "${manifest_args[@]}" "$out"
ls -l "$out"
