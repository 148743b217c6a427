#!/usr/bin/env bash
# Makes Movra known to the desktop of the user who runs it, or forgets it
# again:
#   scripts/desktop-integration.sh install [PROGRAM-FOLDER]
#   scripts/desktop-integration.sh remove
# "install" writes into the user's data folder ($XDG_DATA_HOME, by default
# ~/.local/share): a menu entry that starts Movra from PROGRAM-FOLDER (by
# default build/bin of this project), its icon, and the file types .bin,
# .msf, .tap, .bkscript and .rom with their icons. Opening a file of the
# first four starts Movra with the file's option (-b, -m, -t, -s), which a
# running Movra takes over; a .wav recording is offered to Movra as a tape
# (the desktop's own player stays its default); a .rom file gets its icon
# but opens nothing.
# "remove" deletes exactly what "install" wrote.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
action=${1:-install}
data=${XDG_DATA_HOME:-$HOME/.local/share}
apps="$data/applications"
mime="$data/mime"
icons="$data/icons/hicolor/scalable"
# file type, option, icon label, further types the entry opens
types=(
  "bin -b BIN"
  "msf -m MSF"
  "tape -t TAP audio/x-wav;"
  "script -s SCR"
  "rom - ROM"
)

refresh() {
  if command -v update-mime-database >/dev/null; then update-mime-database "$mime" >/dev/null 2>&1 || true; fi
  if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps" >/dev/null 2>&1 || true; fi
  if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t "$data/icons/hicolor" >/dev/null 2>&1 || true; fi
}

case "$action" in
install)
  bin=$(cd "${2:-$here/build/bin}" && pwd)
  [ -x "$bin/Movra" ] || { echo "no Movra in $bin" >&2; exit 1; }
  # The program's path as a desktop entry's Exec key quotes it.
  exec_path=$(printf '%s' "$bin/Movra" | sed 's/[\\"`$]/\\&/g')
  mkdir -p "$apps" "$mime/packages" "$icons/apps" "$icons/mimetypes"
  cp "$here/desktop/movra-mime.xml" "$mime/packages/movra.xml"
  cp "$here/desktop/movra.svg" "$icons/apps/movra.svg"
  cat > "$apps/movra.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Movra
GenericName=BK emulator
Comment=Emulator of the BK-0010, BK-0010-01, BK-0011 and BK-0011M home computers
Exec="$exec_path"
Icon=movra
Terminal=false
Categories=Game;Emulator;
DESKTOP
  for t in "${types[@]}"; do
    read -r name option label more <<<"$t"
    sed "s/@LABEL@/$label/" "$here/desktop/movra-file.svg" > "$icons/mimetypes/movra-$name.svg"
    [ "$option" = - ] && continue
    cat > "$apps/movra-$name.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Movra
Comment=Opens the file in the BK emulator
Exec="$exec_path" $option %f
Icon=movra
Terminal=false
NoDisplay=true
MimeType=application/x-movra-$name;${more:-}
DESKTOP
  done
  refresh
  ;;
remove)
  rm -f "$apps/movra.desktop" "$mime/packages/movra.xml" "$icons/apps/movra.svg"
  for t in "${types[@]}"; do
    read -r name option label more <<<"$t"
    rm -f "$apps/movra-$name.desktop" "$icons/mimetypes/movra-$name.svg"
  done
  refresh
  ;;
*)
  echo "usage: $0 install [PROGRAM-FOLDER] | remove" >&2
  exit 2
  ;;
esac
