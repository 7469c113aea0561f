#include "node_script.hpp"


#include "engine/mirrors.hpp"

namespace engine {

std::string node_install_script(const Settings& settings, UnixFlavor flavor) {
    const bool mac = flavor == UnixFlavor::macos;
    const std::string version(portable_node_version);
    const std::string os = mac ? "darwin" : "linux";
    const std::string version_url = settings.node_download_mirror + "/v" + version;
    const auto [min_major, min_minor, min_patch] = node_min_version;

    std::string s = "set -e; ";
    // An existing Node.js is kept only when it reaches the minimum version the
    // planner asks for; a comparison that cannot be made counts as too old.
    s += "v=$(node -v 2>/dev/null || true); ";
    const std::string ma = std::to_string(min_major);
    const std::string mi = std::to_string(min_minor);
    const std::string pa = std::to_string(min_patch);
    s += "if [ -n \"$v\" ] && printf '%s\\n' \"$v\" | awk -F. '{ m=$1; sub(/^v/, \"\", m); "
         "if (m !~ /^[0-9]+$/ || NF < 2) exit 1; mi=$2+0; pa=$3+0; m=m+0; "
         "if (m > " + ma + " || (m == " + ma + " && (mi > " + mi + " || (mi == " + mi + " && pa >= " + pa +
         ")))) exit 0; exit 1 }'; then "
         "echo \"found usable Node $v, skip install.\"; exit 0; fi; ";
    if (mac) {
        s += "arch=x64; if [ \"$(uname -m)\" = arm64 ]; then arch=arm64; fi; ";
    } else {
        s += "case \"$(uname -m)\" in aarch64|arm64) arch=arm64 ;; *) arch=x64 ;; esac; ";
    }
    s += "base=\"$HOME/.qelvo-node\"; ";
    s += "nd=\"$base/node-v" + version + "-" + os + "-$arch\"; ";
    s += "if [ ! -x \"$nd/bin/node\" ]; then ";
    s += "rm -rf \"$base\"; mkdir -p \"$base\"; ";
    s += "f=\"node-v" + version + "-" + os + "-$arch.tar.gz\"; ";
    s += "url=\"" + version_url + "/$f\"; ";
    s += "echo \"qelvo: downloading Node from China mirror ($url)...\"; ";
    s += "curl -fsSL \"$url\" -o \"$base/node.tar.gz\"; ";
    s += "sums=$(curl -fsSL \"" + version_url + "/SHASUMS256.txt\"); ";
    s += "want=$(printf '%s\\n' \"$sums\" | awk -v f=\"$f\" '$2 == f {print $1; exit}'); ";
    s += mac ? "got=$(shasum -a 256 \"$base/node.tar.gz\" | awk '{print $1}'); "
             : "got=$(sha256sum \"$base/node.tar.gz\" | awk '{print $1}'); ";
    s += "if [ -z \"$want\" ] || [ \"$want\" != \"$got\" ]; then "
         "echo \"qelvo: checksum of $f does not match SHASUMS256.txt, not installing it.\" >&2; "
         "rm -f \"$base/node.tar.gz\"; exit 1; fi; ";
    s += "tar -xzf \"$base/node.tar.gz\" -C \"$base\"; ";
    s += "rm -f \"$base/node.tar.gz\"; ";
    if (mac) {
        s += "xattr -dr com.apple.quarantine \"$nd\" 2>/dev/null || true; ";
    }
    s += "chmod +x \"$nd/bin/node\" \"$nd/bin/npm\" \"$nd/bin/npx\" 2>/dev/null || true; ";
    s += "fi; ";
    s += "export PATH=\"$nd/bin:$PATH\"; ";
    if (mac) {
        s += "for p in \"$HOME/.zprofile\" \"$HOME/.zshrc\" \"$HOME/.bash_profile\"; do ";
    } else {
        // A new ~/.bash_profile would hide ~/.profile from bash login shells,
        // which Linux distributions rely on: add to it only when it exists.
        s += "bp=\"$HOME/.bash_profile\"; [ -e \"$bp\" ] || bp=\"$HOME/.profile\"; ";
        s += "for p in \"$HOME/.zprofile\" \"$HOME/.zshrc\" \"$bp\"; do ";
    }
    s += "touch \"$p\"; ";
    s += "if ! grep -qF \"$nd/bin\" \"$p\"; then "
         "{ echo ''; echo '# qelvo-node'; echo \"export PATH=\\\"$nd/bin:\\$PATH\\\"\"; } >> \"$p\"; fi; ";
    s += "done; ";
    s += "echo \"qelvo: Node ready at $nd (added to PATH + shell profiles)\"";
    return s;
}

}  // namespace engine
