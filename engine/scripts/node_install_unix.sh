# shellcheck shell=sh
# Installs a private Node.js into ~/.qelvo-node for macOS or Linux, unless the
# Node.js already there runs the tool this step is for: checks the archive
# against the SHA-256 built into the application and the mirror's
# SHASUMS256.txt before unpacking it, and adds its bin folder to the profiles
# of the user's shells. Runs in /bin/sh, with the environment the user's
# login shell sets up.
#
# The planner fills in the @...@ settings and drops the comment lines, which
# keeps the plan short. No comment after code, then.
set -e
os="@NODE_OS@"
# npm run by this Node.js reads its registry from the Node.js's own npmrc, so
# the tools' own npm updates go through the mirror too; a user's ~/.npmrc
# still comes first in npm's order.
point_npm_at_mirror() {
    mkdir -p "$1/etc"
    printf 'registry=%s/\n' "@NPM_REGISTRY@" > "$1/etc/npmrc.qelvo"
    mv -f "$1/etc/npmrc.qelvo" "$1/etc/npmrc"
}
# An existing Node.js is kept only when it lies in the range the tool this
# step is for runs on (its package's engines range, never below the minimum
# version); a version that cannot be read counts as not usable. The range
# comes as alternatives joined by "||", each blank-separated comparators of
# <, <=, > or >= and three numbers.
v=$(node -v 2>/dev/null || true)
if [ -n "$v" ] && printf '%s\n' "$v" | awk -v range="@NODE_RANGE@" '
function cmp(a, b,    x, y, i) {
    split(a, x, "."); split(b, y, ".")
    for (i = 1; i <= 3; i++) if (x[i] + 0 != y[i] + 0) return (x[i] + 0 < y[i] + 0) ? -1 : 1
    return 0
}
function holds(c, have,    op, d) {
    op = c; sub(/[0-9.]+$/, "", op)
    d = cmp(have, substr(c, length(op) + 1))
    return (op == ">=" && d >= 0) || (op == ">" && d > 0) || (op == "<=" && d <= 0) || (op == "<" && d < 0)
}
NR == 1 {
    if ($0 !~ /^v[0-9]+\.[0-9]+\.[0-9]+/) exit 1
    have = substr($0, 2); sub(/[^0-9.].*$/, "", have)
    n = split(range, alts, /[|][|]/)
    for (i = 1; i <= n; i++) {
        m = split(alts[i], cs, " "); fits = m > 0
        for (j = 1; j <= m; j++) if (!holds(cs[j], have)) fits = 0
        if (fits) exit 0
    }
    exit 1
}'; then
    echo "found usable Node $v, skip install."
    # Ours from an earlier run: it gets its npmrc too. Another Node.js is left alone.
    found=$(command -v node)
    case "$found" in
        "$HOME/.qelvo-node/"*/bin/node) point_npm_at_mirror "${found%/bin/node}" ;;
    esac
    exit 0
fi
case "$(uname -m)" in
    aarch64|arm64) arch=arm64; pinned="@NODE_SHA256_ARM64@" ;;
    *) arch=x64; pinned="@NODE_SHA256_X64@" ;;
esac
base="$HOME/.qelvo-node"
nd="$base/node-v@NODE_VERSION@-$os-$arch"
if [ ! -x "$nd/bin/node" ]; then
    mkdir -p "$base"
    # Everything lands in a folder of this run first and moves into place only
    # when complete: a stopped or failed run leaves no half Node.js behind,
    # and the folder of an earlier run that was killed outright goes now.
    for old in "$base"/.download.*; do
        rm -rf "$old"
    done
    work=$(mktemp -d "$base/.download.XXXXXX")
    trap 'rm -rf "$work"' EXIT
    trap 'exit 143' TERM INT HUP
    f="node-v@NODE_VERSION@-$os-$arch.tar.gz"
    url="@NODE_VERSION_URL@/$f"
    echo "qelvo: downloading Node from China mirror ($url)..."
    # A transfer slower than 1 KB/s for 30 s is cut and tried afresh, twice:
    # on these networks a new connection often gets past a stalled one.
    if ! curl -fsSL --connect-timeout 20 --speed-limit 1024 --speed-time 30 --retry 2 --retry-delay 1 "$url" -o "$work/node.tar.gz"; then
        echo "qelvo: 没能从镜像下载 Node($url):网络太慢或者连不上。请先关掉 VPN / 加速器,确认网络正常后点「重试」。" >&2
        exit 1
    fi
    if [ "$os" = darwin ]; then
        got=$(shasum -a 256 "$work/node.tar.gz" | awk '{print $1}')
    else
        got=$(sha256sum "$work/node.tar.gz" | awk '{print $1}')
    fi
    # The digest this application was built with decides first: a mirror
    # serving another archive, with a checksum list to match, is refused.
    if [ -z "$pinned" ] || [ "$got" != "$pinned" ]; then
        echo "qelvo: Node 安装包校验失败($f 的 SHA-256 是 $got,应为 $pinned),已停止安装,没有解压。" >&2
        exit 1
    fi
    sums=$(curl -fsSL --connect-timeout 20 --speed-limit 1024 --speed-time 30 --retry 2 --retry-delay 1 "@NODE_VERSION_URL@/SHASUMS256.txt")
    want=$(printf '%s\n' "$sums" | awk -v f="$f" '$2 == f {print $1; exit}')
    if [ -z "$want" ] || [ "$want" != "$got" ]; then
        echo "qelvo: checksum of $f does not match SHASUMS256.txt, not installing it." >&2
        exit 1
    fi
    tar -xzf "$work/node.tar.gz" -C "$work"
    if [ "$os" = darwin ]; then
        xattr -dr com.apple.quarantine "$work/${nd##*/}" 2>/dev/null || true
    fi
    chmod +x "$work/${nd##*/}/bin/node" "$work/${nd##*/}/bin/npm" "$work/${nd##*/}/bin/npx" 2>/dev/null || true
    rm -rf "$nd"
    mv "$work/${nd##*/}" "$nd"
    # Other versions of ours are left from earlier installs; only this one is on the PATH now.
    for old in "$base"/node-v*; do
        [ "$old" = "$nd" ] || rm -rf "$old"
    done
fi
point_npm_at_mirror "$nd"
export PATH="$nd/bin:$PATH"
# A shell the user has: their login shell, or one installed. Profiles of
# shells they do not have are not made.
has_shell() {
    [ "${SHELL##*/}" = "$1" ] || command -v "$1" >/dev/null 2>&1
}
# Adds the line to the profile once, making the profile when needed.
add_line() {
    mkdir -p "$(dirname "$1")"
    touch "$1"
    if ! grep -qF "$nd/bin" "$1"; then
        printf '\n# qelvo-node\n%s\n' "$2" >> "$1"
    fi
}
sh_line="export PATH=\"$(printf '%s' "$nd/bin" | sed 's/[\\"$`]/\\&/g'):\$PATH\""
bp="$HOME/.bash_profile"
# On Linux a new ~/.bash_profile would hide ~/.profile from bash login shells,
# which the distributions rely on: add to it only when it exists.
if [ "$os" != darwin ] && [ ! -e "$bp" ]; then
    bp="$HOME/.profile"
fi
add_line "$bp" "$sh_line"
for p in "$HOME/.zprofile" "$HOME/.zshrc"; do
    if [ -e "$p" ] || has_shell zsh; then
        add_line "$p" "$sh_line"
    fi
done
fish_config="${XDG_CONFIG_HOME:-$HOME/.config}/fish/config.fish"
if [ -e "$fish_config" ] || has_shell fish; then
    fish_dir=$(printf '%s' "$nd/bin" | sed "s/[\\\\']/\\\\&/g")
    add_line "$fish_config" "contains -- '$fish_dir' \$PATH; or set -gx PATH '$fish_dir' \$PATH"
fi
echo "qelvo: Node ready at $nd (added to PATH + shell profiles)"
