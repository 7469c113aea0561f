#!/bin/sh
# Adds Qelvo AI 工具箱 to this user's applications menu. The program stays in
# this folder (the updater replaces the folder as a whole); only the menu
# entry and its icons go under the user's own data folder. Run it again after
# moving the folder; `sh install.sh --remove` takes the entry away.
set -eu

here=$(cd "$(dirname "$0")" && pwd -P)
data=${XDG_DATA_HOME:-$HOME/.local/share}
entry="$data/applications/harbix.desktop"

remove_entry() {
  rm -f "$entry"
  for size in 32x32 128x128 256x256; do
    rm -f "$data/icons/hicolor/$size/apps/harbix.png"
  done
}

if [ "${1:-}" = "--remove" ]; then
  remove_entry
  echo "Removed $entry"
  exit 0
fi

case "$here" in
  *'
'*) echo "install.sh: the folder's path holds a line break; move the folder first." >&2; exit 1 ;;
esac

# The Exec key's own quoting: inside double quotes, \ " ` $ take a backslash,
# and the desktop file's string rules double every backslash once more;
# a percent sign is written twice.
exec_path=$(printf '%s\n' "$here/harbix" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')

mkdir -p "$data/applications"
for size in 32x32 128x128 256x256; do
  mkdir -p "$data/icons/hicolor/$size/apps"
done
cp "$here/icons/32x32.png" "$data/icons/hicolor/32x32/apps/harbix.png"
cp "$here/icons/128x128.png" "$data/icons/hicolor/128x128/apps/harbix.png"
cp "$here/icons/128x128@2x.png" "$data/icons/hicolor/256x256/apps/harbix.png"

tmp="$entry.tmp.$$"
while IFS= read -r line || [ -n "$line" ]; do
  case "$line" in
    Exec=*) printf 'Exec="%s"\n' "$exec_path" ;;
    TryExec=*) ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$here/harbix.desktop" > "$tmp"
mv -f "$tmp" "$entry"

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database -q "$data/applications" || true
fi
if command -v gtk-update-icon-cache >/dev/null 2>&1; then
  gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
fi
echo "Added $entry"
