#!/bin/sh
# Runs a command inside a D-Bus session bus of its own, in a fresh home, with
# a GNOME Keyring in it:
#   with_keyring.sh unlocked COMMAND...   its login keyring made and unlocked
#                                         with a test password, as at a login
#   with_keyring.sh locked COMMAND...     no keyring opened: the Secret
#                                         Service is started on demand and
#                                         must ask for a password nobody gives
# Nothing reaches the user's own session, keyring or home.
set -eu
mode=$1
shift
home=$(mktemp -d "${TMPDIR:-/tmp}/harbix-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
# No display: nothing may pop up, and D-Bus must not start a bus of its own for X.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config"
case "$mode" in
  unlocked)
    dbus-run-session -- sh -c 'printf %s harbix-test-password | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' sh "$@" ;;
  locked)
    dbus-run-session -- "$@" ;;
  *)
    echo "with_keyring.sh: unlocked or locked, then the command" >&2
    exit 2 ;;
esac
