#!/bin/sh
# Runs a Windows test program under Wine on an X display of its own (Xvfb): a window needs
# one, and a Wine prefix whose desktop began without a display cannot make windows later. So
# the program gets a prefix of its own too, made here inside the display and removed after.
#   run_on_display.sh PROGRAM.exe [ARGUMENTS...]
# Xvfb picks a free display number itself and says which (-displayfd), so that several of these
# can start at once (xvfb-run -a may give two of them the same number).
set -eu
wine_dir=/usr/lib/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-wine-display.XXXXXX")
WINEPREFIX="$work/prefix"
mkdir "$WINEPREFIX"
export WINEPREFIX
xvfb_pid=
cleanup() {
  "$wine_dir/wineserver" -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
# The number comes once the server takes clients (10 s at most).
tries=0
until [ -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "run_on_display: Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY
"$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
"$wine_dir/wine64" wineboot --init </dev/null >/dev/null 2>&1
status=0
"$wine_dir/wine64" "$@" || status=$?
exit $status
