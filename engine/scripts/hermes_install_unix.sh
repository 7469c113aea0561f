# shellcheck shell=sh
# Runs the Hermes agent's official installer on macOS or Linux, after
# clearing what is known to make it fail in mainland China. Runs in the
# user's login shell.
#
# The planner fills in the @...@ settings and drops the comment lines: an
# interactive zsh would run them as commands. No comment after code, then.
#
# A uv-managed Python whose interpreter no longer starts makes uv fail
# instead of reinstalling it.
uvp="$HOME/.local/share/uv/python"
if [ -d "$uvp" ]; then
    for d in "$uvp"/cpython* "$uvp"/pypy* "$uvp"/graalpy*; do
        [ -d "$d" ] || continue
        if [ ! -x "$d/bin/python3" ] || ! "$d/bin/python3" --version >/dev/null 2>&1; then
            echo "qelvo: removing corrupt uv-managed Python $d so uv can reinstall it."
            rm -rf "$d"
        fi
    done
fi
# The installer clones from GitHub: through the download proxy.
if command -v git >/dev/null 2>&1; then
    git config --global url."@GITHUB_REWRITE@".insteadOf "@GITHUB_BASE_URL@" || true
    echo "qelvo: GitHub clones now go through the China proxy, so the Hermes repository clone works."
fi
if [ -x "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome" ]; then
    export AGENT_BROWSER_EXECUTABLE_PATH="/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"
    echo "qelvo: pointing Hermes browser tool at system Chrome to skip the slow Chromium download."
fi
# The installer is fetched whole before it runs: piped into bash, a failed
# download would run an empty script and count as a success.
hi=$(mktemp "${TMPDIR:-/tmp}/qelvo-hermes-install.XXXXXX") || exit 1
if ! curl -fsSL --connect-timeout 20 --speed-limit 1024 --speed-time 30 --retry 2 --retry-delay 1 @HERMES_SITE_URL@/install.sh -o "$hi" || [ ! -s "$hi" ]; then
    rm -f "$hi"
    echo "qelvo: 没能下载 Hermes 的安装程序(@HERMES_SITE_URL@/install.sh),这一步没装成功。请检查网络后重试。"
    exit 1
fi
bash "$hi"
status=$?
rm -f "$hi"
exit "$status"
