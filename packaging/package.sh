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
#   harbix-V-linux-ARCH.debug        the debug symbols of the stripped program in
#                                    both; kept, not published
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
# The program, inside the bundle on macOS.
program="$build/app/harbix"
[[ -x "$build/app/harbix.app/Contents/MacOS/harbix" ]] && program="$build/app/harbix.app/Contents/MacOS/harbix"
[[ -x "$program" && -f "$build/CMakeCache.txt" ]] ||
  die "--build must name a CMake build folder with app/harbix or app/harbix.app"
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
build_key_line=$(printf '%s' "$build_key" | base64 --decode 2>/dev/null | sed -n 2p)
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
    # bsdtar (macOS): no extended attributes, ACLs or Mac metadata, which it
    # would store as "._" entries; each option only where this tar knows it.
    local options=() option
    for option in --no-mac-metadata --no-xattrs --no-acls --no-fflags; do
      tar "$option" -cf - -C "$work" man >/dev/null 2>&1 && options+=("$option")
    done
    COPYFILE_DISABLE=1 tar ${options[@]+"${options[@]}"} -C "$parent" -cf - "$name" |
      gzip -n > "$2"
  fi
}

# The manual pages, with this release's version and date.
man_date=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%d 2>/dev/null || date -u -r "$SOURCE_DATE_EPOCH" +%Y-%m-%d)
mkdir -p "$work/man"
for page in harbix.1 harbix-invoke.1; do
  sed -e "s/@VERSION@/$version/g" -e "s/@DATE@/$man_date/g" "$here/man/$page" > "$work/man/$page"
done

# --- Linux: the release folder ---------------------------------------------
linux_name="harbix-$version-linux-$arch"
folder="$work/$linux_name"
mkdir -p "$folder/resources" "$folder/icons" "$folder/man/man1"
install -m 644 "$work/man/harbix.1" "$work/man/harbix-invoke.1" "$folder/man/man1/"
if [[ "$os" == Linux ]]; then
  # The releases carry the program stripped; its debug symbols go beside
  # them (not into any archive), found by the link the program keeps.
  debug_name="$linux_name.debug"
  objcopy --only-keep-debug "$program" "$work/$debug_name"
  chmod 644 "$work/$debug_name"
  objcopy --strip-unneeded --remove-section=.comment --remove-section=.note \
    --add-gnu-debuglink="$work/$debug_name" "$program" "$folder/harbix"
  chmod 755 "$folder/harbix"
else
  install -m 755 "$program" "$folder/harbix"
fi
install -m 644 "$here/icons/32x32.png" "$here/icons/128x128.png" "$here/icons/128x128@2x.png" "$folder/icons/"
install -m 644 "$here/linux/harbix.desktop" "$folder/harbix.desktop"
install -m 755 "$here/linux/install.sh" "$folder/install.sh"
chmod 755 "$folder" "$folder/resources" "$folder/icons" "$folder/man" "$folder/man/man1"

signed=()
if [[ "$os" == Linux ]]; then
  pack "$folder" "$out/$linux_name.tar.gz"
  signed+=("$out/$linux_name.tar.gz")

  # The Debian package, from the same folder, with a changelog entry for
  # this release: its notes, one item a line, or a plain line without them.
  # Lines are wrapped by characters, not bytes (the notes are Chinese).
  changelog_item() { # text
    local text=$1 head cut prefix='  * '
    while ((${#text} > 72)); do
      head=${text:0:72}
      cut=${head% *}
      [[ "$cut" == "$head" || -z "$cut" ]] && cut=$head
      printf '%s%s\n' "$prefix" "${cut%"${cut##*[![:space:]]}"}"
      text=${text:${#cut}}
      text=${text#"${text%%[![:space:]]*}"}
      prefix='    '
    done
    printf '%s%s\n' "$prefix" "$text"
  }
  {
    printf 'harbix (%s) stable; urgency=medium\n\n' "$version"
    items=0
    if [[ -n "$notes_file" ]]; then
      while IFS= read -r line || [[ -n "$line" ]]; do
        line=$(printf '%s' "$line" | sed -e 's/^[[:space:]]*[-*+#][[:space:]]*//' -e 's/[[:space:]]*$//')
        [[ -n "$line" ]] || continue
        LC_ALL=C.UTF-8 changelog_item "$line"
        items=$((items + 1))
      done < "$notes_file"
    fi
    ((items)) || printf '  * Release %s.\n' "$version"
    printf '\n -- Qelvo <support@qelvo.com>  %s\n' \
      "$(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH" 2>/dev/null || LC_ALL=C date -u -R -r "$SOURCE_DATE_EPOCH")"
  } > "$work/changelog"
  deb_arch=$(dpkg --print-architecture)
  cmake -S "$here/deb" -B "$work/deb" -DHARBIX_RELEASE_FOLDER="$folder" -DHARBIX_CHANGELOG="$work/changelog" \
    -DHARBIX_PACKAGE_VERSION="$version" -DHARBIX_DEB_ARCHITECTURE="$deb_arch" >/dev/null
  (cd "$work/deb" && cpack -B "$work/deb/out" >/dev/null)
  cp "$work/deb/out/harbix_${version}_${deb_arch}.deb" "$out/"
  signed+=("$out/harbix_${version}_${deb_arch}.deb")
  cp "$work/$debug_name" "$out/"
fi

# --- macOS: the bundle -----------------------------------------------------
bundle="$work/mac/QelvoAI工具箱.app"
if [[ "$os" == Darwin ]]; then
  # The bundle `cmake --install` made and checked (HarbixMacBundle.cmake),
  # copied without extended attributes, resource forks or quarantine.
  cmake --install "$build" --prefix "$work/install" >/dev/null
  mkdir -p "$work/mac"
  ditto --norsrc --noextattr --noqtn "$work/install/harbix.app" "$bundle"
  chmod -R u+rwX,go+rX,go-w "$work/mac"
  bash "$here/macos/sign.sh" "$bundle" "$here/macos/harbix.entitlements" "$work"

  # One archive per processor the program runs on: both names for a
  # universal build, else the one it was built for.
  built_for=$(sed -n 's/^CMAKE_OSX_ARCHITECTURES:[A-Z]*=//p' "$build/CMakeCache.txt")
  mac_arches=()
  [[ -z "$built_for" ]] && mac_arches=("$arch")
  [[ "$built_for" == *arm64* ]] && mac_arches+=(aarch64)
  [[ "$built_for" == *x86_64* ]] && mac_arches+=(x86_64)
  ((${#mac_arches[@]})) || die "no releases for processors $built_for"
  for mac_arch in "${mac_arches[@]}"; do
    mac_archive="$out/harbix-$version-darwin-$mac_arch.app.tar.gz"
    pack "$bundle" "$mac_archive"
    # macOS tar keeps extended attributes as "._" entries, which break the
    # bundle's seal and which the updater refuses.
    ! tar -tzf "$mac_archive" | grep -Eq '(^|/)\._' || die "$mac_archive holds AppleDouble (._) entries"
    signed+=("$mac_archive")
  done
else
  # The bundle's layout around the Linux program, to check the layout.
  mkdir -p "$bundle/Contents/MacOS" "$bundle/Contents/Resources"
  sed "s/@VERSION@/$version/g" "$here/macos/Info.plist.in" > "$bundle/Contents/Info.plist"
  printf 'APPL????' > "$bundle/Contents/PkgInfo"
  install -m 755 "$folder/harbix" "$bundle/Contents/MacOS/harbix"
  install -m 644 "$here/icons/icon.icns" "$here/icons/32x32.png" "$here/icons/128x128.png" \
    "$here/icons/128x128@2x.png" "$bundle/Contents/Resources/"
  chmod -R u+rwX,go+rX,go-w "$work/mac"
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
