# shellcheck shell=sh
# Installs a private Node.js into ~/.qelvo-node for macOS or Linux: checks the
# archive against the mirror's SHASUMS256.txt and adds its bin folder to the
# shell profiles. Runs in the user's login shell.
#
# The planner fills in the @...@ settings and drops the comment lines: an
# interactive zsh would run them as commands. No comment after code, then.
set -e
os="@NODE_OS@"
# An existing Node.js is kept only when it reaches the minimum version the
# planner asks for; a comparison that cannot be made counts as too old.
v=$(node -v 2>/dev/null || true)
if [ -n "$v" ] && printf '%s\n' "$v" | awk -F. '{ m=$1; sub(/^v/, "", m); if (m !~ /^[0-9]+$/ || NF < 2) exit 1; mi=$2+0; pa=$3+0; m=m+0; if (m > @MIN_MAJOR@ || (m == @MIN_MAJOR@ && (mi > @MIN_MINOR@ || (mi == @MIN_MINOR@ && pa >= @MIN_PATCH@)))) exit 0; exit 1 }'; then
    echo "found usable Node $v, skip install."
    exit 0
fi
case "$(uname -m)" in
    aarch64|arm64) arch=arm64 ;;
    *) arch=x64 ;;
esac
base="$HOME/.qelvo-node"
nd="$base/node-v@NODE_VERSION@-$os-$arch"
if [ ! -x "$nd/bin/node" ]; then
    rm -rf "$base"
    mkdir -p "$base"
    f="node-v@NODE_VERSION@-$os-$arch.tar.gz"
    url="@NODE_VERSION_URL@/$f"
    echo "qelvo: downloading Node from China mirror ($url)..."
    curl -fsSL "$url" -o "$base/node.tar.gz"
    sums=$(curl -fsSL "@NODE_VERSION_URL@/SHASUMS256.txt")
    want=$(printf '%s\n' "$sums" | awk -v f="$f" '$2 == f {print $1; exit}')
    if [ "$os" = darwin ]; then
        got=$(shasum -a 256 "$base/node.tar.gz" | awk '{print $1}')
    else
        got=$(sha256sum "$base/node.tar.gz" | awk '{print $1}')
    fi
    if [ -z "$want" ] || [ "$want" != "$got" ]; then
        echo "qelvo: checksum of $f does not match SHASUMS256.txt, not installing it." >&2
        rm -f "$base/node.tar.gz"
        exit 1
    fi
    tar -xzf "$base/node.tar.gz" -C "$base"
    rm -f "$base/node.tar.gz"
    if [ "$os" = darwin ]; then
        xattr -dr com.apple.quarantine "$nd" 2>/dev/null || true
    fi
    chmod +x "$nd/bin/node" "$nd/bin/npm" "$nd/bin/npx" 2>/dev/null || true
fi
export PATH="$nd/bin:$PATH"
bp="$HOME/.bash_profile"
# On Linux a new ~/.bash_profile would hide ~/.profile from bash login shells,
# which the distributions rely on: add to it only when it exists.
if [ "$os" != darwin ] && [ ! -e "$bp" ]; then
    bp="$HOME/.profile"
fi
for p in "$HOME/.zprofile" "$HOME/.zshrc" "$bp"; do
    touch "$p"
    if ! grep -qF "$nd/bin" "$p"; then
        { echo ''; echo '# qelvo-node'; echo "export PATH=\"$nd/bin:\$PATH\""; } >> "$p"
    fi
done
echo "qelvo: Node ready at $nd (added to PATH + shell profiles)"
