#!/usr/bin/env bash
# Installs what building and testing Harbix needs, and nothing that is already there.
#   scripts/bootstrap.sh          build dependencies
#   scripts/bootstrap.sh --test   build and test dependencies
#   scripts/bootstrap.sh --release   build dependencies and the release tools
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config ccache
  nlohmann-json3-dev libtomlplusplus-dev libfyaml-dev libcurl4-openssl-dev
  libsodium-dev libarchive-dev libbrotli-dev brotli
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libsecret-1-dev fonts-noto-cjk
  nodejs npm
)
test_packages=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev zlib1g-dev libbenchmark-dev
  tinyproxy microsocks xvfb xauth dbus-x11 webkit2gtk-driver
  iproute2 procps curl ca-certificates shellcheck libx11-dev libxtst-dev minisign openssl
  lintian desktop-file-utils
  zsh fish
  # a real Secret Service for the keychain tests, in a D-Bus session of their own
  dbus gnome-keyring
)
# packaging/release.sh: signing, and dpkg-shlibdeps for the .deb's Depends.
release_packages=(minisign dpkg-dev)

want_tests=0
want_release=0
[[ "${1:-}" == "--test" ]] && want_tests=1
[[ "${1:-}" == "--release" ]] && want_release=1

if [[ "$(uname -s)" == "Darwin" ]]; then
  # Headers only for toml++ and libarchive (the system's libarchive is loaded);
  # Brotli, libsodium and libfyaml are built into the program from pinned
  # sources (cmake/HarbixDependencies.cmake), libcurl is the system's.
  formulas=(cmake ninja pkg-config nlohmann-json tomlplusplus libarchive node)
  ((want_tests)) && formulas+=(googletest cpp-httplib openssl@3 tinyproxy microsocks google-benchmark minisign)
  ((want_tests)) && formulas+=(shellcheck)
  # Steps are tested with each login shell users have; zsh comes with macOS.
  ((want_tests)) && formulas+=(fish)
  ((want_release)) && formulas+=(minisign)
  for f in "${formulas[@]}"; do
    brew list --formula "$f" >/dev/null 2>&1 && continue
    # A program that is already there is taken as it is: installing the
    # formula beside it fails to link (the runners' images bring node, and
    # pkgconf for pkg-config, cmake too).
    case "$f" in
      cmake | ninja | pkg-config | node | tinyproxy | microsocks | minisign | shellcheck)
        command -v "$f" >/dev/null && continue ;;
    esac
    brew install "$f"
  done
  exit 0
fi

packages=("${build_packages[@]}")
((want_tests)) && packages+=("${test_packages[@]}")
((want_release)) && packages+=("${release_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js and npm may come from outside Debian's packages; a working pair is enough.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo_cmd=()
  [[ "$(id -u)" -ne 0 ]] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq || true
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
