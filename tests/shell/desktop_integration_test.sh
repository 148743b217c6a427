#!/usr/bin/env bash
# Installs Movra's desktop integration into a scratch data folder, checks
# it as the desktop reads it, and removes it again.
set -euo pipefail
script=$1
bin=$(cd "$2" && pwd)
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate not installed"; exit 77; }
command -v update-mime-database >/dev/null || { echo "update-mime-database not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A program folder whose path needs quoting in the entries.
mkdir -p "$scratch/my bin"
ln -s "$bin/Movra" "$scratch/my bin/Movra"
export XDG_DATA_HOME="$scratch/data"
fail() { echo "FAIL: $*"; exit 1; }

"$script" install "$scratch/my bin"
apps="$XDG_DATA_HOME/applications"
for f in movra movra-bin movra-msf movra-tape movra-script; do
  [ -f "$apps/$f.desktop" ] || fail "$f.desktop missing"
  out=$(desktop-file-validate "$apps/$f.desktop" 2>&1) || fail "$f.desktop: $out"
  [ -z "$out" ] || fail "$f.desktop: $out"
  grep -q "^Exec=\"$scratch/my bin/Movra\"" "$apps/$f.desktop" || fail "$f.desktop runs something else"
done
[ ! -e "$apps/movra-rom.desktop" ] || fail "a ROM file opens the emulator"
grep -q '^Exec=".*" -m %f$' "$apps/movra-msf.desktop" || fail "state files open without -m"
grep -q '^MimeType=application/x-movra-msf;$' "$apps/movra-msf.desktop" || fail "state files are not the entry's type"
grep -q '^MimeType=application/x-movra-tape;audio/x-wav;$' "$apps/movra-tape.desktop" || fail "a recording does not open as a tape"
grep -q '^Exec=".*" -t %f$' "$apps/movra-tape.desktop" || fail "tapes open without -t"
# The types reached the MIME database, the ROM type too, each with its icon.
globs="$XDG_DATA_HOME/mime/globs2"
for t in bin:bin msf:msf tape:tap script:bkscript rom:rom; do
  type=application/x-movra-${t%%:*}
  grep -q ":$type:\*\.${t#*:}$" "$globs" || fail "*.${t#*:} is not $type"
  grep -q "^$type:movra-${t%%:*}$" "$XDG_DATA_HOME/mime/icons" || fail "$type has no icon"
  [ -f "$XDG_DATA_HOME/icons/hicolor/scalable/mimetypes/movra-${t%%:*}.svg" ] || fail "icon of $type missing"
done
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/movra.svg" ] || fail "program icon missing"
if grep -rq "для Windows" "$XDG_DATA_HOME"; then fail "the desktop calls Movra a Windows program"; fi

# Installed twice: the same files, nothing more.
before=$(cd "$XDG_DATA_HOME" && find . -type f | sort)
"$script" install "$scratch/my bin"
[ "$(cd "$XDG_DATA_HOME" && find . -type f | sort)" = "$before" ] || fail "a second install left more files"

"$script" remove
left=$(cd "$XDG_DATA_HOME" && find . -type f \( -name 'movra*' -o -path '*/packages/*' \) | sort)
[ -z "$left" ] || fail "left behind: $left"
if grep -q movra "$globs" 2>/dev/null; then fail "the MIME database still knows the types"; fi
echo "desktop integration: installed, validated and removed"
