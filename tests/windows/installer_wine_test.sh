#!/bin/bash
# The setup program, installed under Wine in a new prefix, step by step in one prefix:
#   1. an older version, silently, into a folder of the user's choice: the program and its
#      uninstaller are there, the Start-menu shortcut and the installed-programs entry too;
#   2. this version over it, silently and signed: it replaces the older one where that is
#      (one program, one shortcut, one entry, this version's);
#   3. the program, started from its shortcut under Xvfb, shows its window;
#   4. a silent uninstall through the entry's own command leaves no file, shortcut or entry.
# The older version is this program packaged under an older version number with the other
# firmware marking, so its shortcut has another name that the upgrade must remove.
set -euo pipefail
. "$(dirname "$0")/package_test_support.sh"

wine_dir=/usr/lib/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-installer.XXXXXX")
export WINEPREFIX=$work/prefix
xvfb_pid=""

finish() {
  if [ -d "$WINEPREFIX" ]; then "$wine_dir/wineserver" -k 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap finish EXIT

wine() {
  "$wine_dir/wine64" "$@"
}

# registry_value KEY NAME: the value's data as reg query prints it (empty when absent).
registry_value() {
  wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}

uninstall_root='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
entry="$uninstall_root\\Quellpad Updater"
version=$QUELLPAD_VERSION
older_version=$(echo "$version" | awk -F. '{ if ($1 > 0) print $1 - 1 ".9.0"; else print "0.0.0" }')
[ "$older_version" != "$version" ] || fail "no version older than $version"
if [ "$QUELLPAD_TEST_FIRMWARE" = ON ]; then older_firmware=OFF; else older_firmware=ON; fi
product="Quellpad Updater"
older_product="Quellpad Updater"
[ "$QUELLPAD_TEST_FIRMWARE" = ON ] && product="$product (test firmware)"
[ "$older_firmware" = ON ] && older_product="$older_product (test firmware)"

say "a display and a new prefix (made while the packages are)"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_until 20 "Xvfb names its display" grep -q '[0-9]' "$work/display"
export DISPLAY=":$(head -n1 "$work/display")"
mkdir "$WINEPREFIX"
started=$SECONDS
"$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
wine wineboot --init </dev/null >"$work/wineboot.log" 2>&1 &
wineboot_pid=$!
say "packages: $older_version unsigned, $version signed"
make_certificate "$work/certificate"
make_package "$work/older" "$older_version" "$older_firmware" ||
  fail "make_package: $(cat "$work/older/make.log")"
make_package "$work/newer" "$version" "$QUELLPAD_TEST_FIRMWARE" \
  "$work/certificate/signer.pem" "$work/certificate/signer.key" ||
  fail "make_package: $(cat "$work/newer/make.log")"
older_setup=$work/older/$(package_stem "$older_version" "$older_firmware")-setup.exe
newer_setup=$work/newer/$(package_stem "$version" "$QUELLPAD_TEST_FIRMWARE")-setup.exe
newer_program="$work/newer/stage/Quellpad Updater/quellpad-updater.exe"

wait "$wineboot_pid" || fail "wineboot: $(cat "$work/wineboot.log")"
echo "packages and prefix ready in $((SECONDS - started)) s"
user_dir=$(echo "$WINEPREFIX"/drive_c/users/*/AppData)
[ -d "$user_dir/Local" ] || fail "no user folder in the new prefix"
start_menu="$user_dir/Roaming/Microsoft/Windows/Start Menu/Programs"
default_folder="$user_dir/Local/Programs/Quellpad Updater"
chosen_folder="$WINEPREFIX/drive_c/Tools/Quellpad"

# quellpad_shortcuts: the updater's shortcuts in the Start menu, one a line.
quellpad_shortcuts() {
  if [ -d "$start_menu" ]; then (cd "$start_menu" && ls -1 -- *Quellpad*.lnk 2>/dev/null || true); fi
}
# quellpad_entries: the updater's entries in the installed-programs list, one a line.
quellpad_entries() {
  wine reg query "$uninstall_root" 2>/dev/null | tr -d '\r' | grep -i quellpad || true
}

say "1. $older_version, silently, into a folder of the user's choice"
wine "$older_setup" /S '/D=C:\Tools\Quellpad' || fail "the older setup program failed ($?)"
[ -f "$chosen_folder/quellpad-updater.exe" ] || fail "no program in the chosen folder"
[ -f "$chosen_folder/Uninstall.exe" ] || fail "no uninstaller in the chosen folder"
[ ! -e "$default_folder" ] || fail "the chosen folder was not used"
[ "$(quellpad_shortcuts)" = "$older_product.lnk" ] || fail "Start menu: '$(quellpad_shortcuts)'"
[ "$(registry_value "$entry" DisplayVersion)" = "$older_version" ] ||
  fail "entry's version: '$(registry_value "$entry" DisplayVersion)'"
[ "$(registry_value "$entry" DisplayName)" = "$older_product" ] || fail "entry's name"

say "2. $version over it, silently"
wine "$newer_setup" /S || fail "the setup program failed ($?)"
cmp -s "$chosen_folder/quellpad-updater.exe" "$newer_program" ||
  fail "the installed program is not this version's"
[ ! -e "$default_folder" ] || fail "a second copy went to the default folder"
[ "$(quellpad_shortcuts)" = "$product.lnk" ] || fail "Start menu after the upgrade: '$(quellpad_shortcuts)'"
[ "$(quellpad_entries | wc -l)" = 1 ] || fail "entries: $(quellpad_entries)"
for check in "DisplayName=$product" "DisplayVersion=$version" "Publisher=The Quellpad team" \
  'InstallLocation=C:\Tools\Quellpad' \
  'DisplayIcon=C:\Tools\Quellpad\quellpad-updater.exe,0' \
  'UninstallString="C:\Tools\Quellpad\Uninstall.exe"' \
  'QuietUninstallString="C:\Tools\Quellpad\Uninstall.exe" /S'; do
  name=${check%%=*}
  actual=$(registry_value "$entry" "$name")
  [ "$actual" = "${check#*=}" ] || fail "entry's $name: '$actual', not '${check#*=}'"
done
for file in "$chosen_folder/quellpad-updater.exe" "$chosen_folder/Uninstall.exe"; do
  verify_signature "$file" "$work/certificate/ca.pem" || fail "installed $file: $verify_output"
done

say "3. the program, started from its shortcut, shows its window"
wine start /unix "$start_menu/$product.lnk" >"$work/program.log" 2>&1 ||
  fail "the shortcut does not start: $(cat "$work/program.log")"
# The program's processes in this prefix (Wine names them by their Windows path).
program_running() {
  local pid
  for pid in $(pgrep -f 'quellpad-updater\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
window_found() {
  window=$(xdotool search --onlyvisible --name '^Quellpad' 2>/dev/null | head -n1)
  [ -n "$window" ]
}
wait_until 60 "a visible window named Quellpad" window_found
program_running || fail "a window, but no program of this prefix runs"
echo "window $window: '$(xdotool getwindowname "$window")'"
# Its picture: drawing may follow the window's mapping, so the screenshot is taken until it
# shows the pictures, with a deadline.
# Its pictures are smooth drawings (thousands of colours); controls and text alone have far
# fewer than 256.
MIN_COLOURS=256
picture_drawn() {
  import -window "$window" "$work/window.png" 2>/dev/null &&
    colours=$(identify -format '%k' "$work/window.png") && [ "$colours" -ge "$MIN_COLOURS" ]
}
poll 30 picture_drawn || fail "the window stays blank: ${colours:-no} colours, fewer than $MIN_COLOURS"
echo "screenshot: $(identify -format '%wx%h' "$work/window.png"), $colours colours"

# installed_intact: the program, its uninstaller, shortcut and entry, all of this version.
installed_intact() {
  cmp -s "$chosen_folder/quellpad-updater.exe" "$newer_program" &&
    [ -f "$chosen_folder/Uninstall.exe" ] && [ "$(quellpad_shortcuts)" = "$product.lnk" ] &&
    [ "$(registry_value "$entry" DisplayVersion)" = "$version" ]
}
say "while it runs, uninstall and reinstall refuse and change nothing"
status=0
wine 'C:\Tools\Quellpad\Uninstall.exe' /S '_?=C:\Tools\Quellpad' || status=$?
[ "$status" = 2 ] || fail "uninstall under the running program ended with $status, not 2"
installed_intact || fail "the refused uninstall changed the installation"
status=0
wine "$newer_setup" /S || status=$?
[ "$status" = 2 ] || fail "install over the running program ended with $status, not 2"
installed_intact || fail "the refused install changed the installation"

# Closed as a user closes it (WM_CLOSE), before it is uninstalled.
wine taskkill /im quellpad-updater.exe >"$work/taskkill.log" 2>&1 ||
  fail "taskkill: $(cat "$work/taskkill.log")"
program_ended() { ! program_running; }
wait_until 30 "the program ends when asked to close" program_ended

say "4. a silent uninstall through the entry's own command"
uninstall=$(registry_value "$entry" QuietUninstallString)
# The uninstaller copies itself to the temporary folder and returns at once: poll.
# It reads '"C:\...\Uninstall.exe" /S': the quoted program, then its arguments.
uninstaller=${uninstall#\"}
uninstaller=${uninstaller%%\"*}
uninstall_arguments=${uninstall##*\" }
[ "$uninstall_arguments" = /S ] || fail "the quiet uninstall is '$uninstall'"
wine "$uninstaller" "$uninstall_arguments" || fail "the uninstaller failed ($?)"
everything_gone() {
  [ ! -e "$chosen_folder" ] && [ -z "$(quellpad_shortcuts)" ] && [ -z "$(quellpad_entries)" ]
}
poll 30 everything_gone ||
  fail "left behind: '$(ls -A "$chosen_folder" 2>&1)' shortcuts '$(quellpad_shortcuts)' entries '$(quellpad_entries)'"
[ -d "$WINEPREFIX/drive_c/Tools" ] || fail "the uninstall removed the folder above its own"
[ ! -e "$default_folder" ] || fail "something in the default folder"
echo "PASS"
