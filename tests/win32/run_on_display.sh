#!/bin/sh
# Runs a Windows test program under Wine on an X display of its own (Xvfb): a window needs
# one, and a Wine prefix whose desktop began without a display cannot make windows later. So
# the program gets a prefix of its own too, made here inside the display and removed after.
#   run_on_display.sh PROGRAM.exe [ARGUMENTS...]
set -eu
if [ -z "${RUN_ON_DISPLAY_INSIDE:-}" ]; then
  export RUN_ON_DISPLAY_INSIDE=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi
wine_dir=/usr/lib/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-wine-display.XXXXXX")
export WINEPREFIX
cleanup() {
  "$wine_dir/wineserver" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
"$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
"$wine_dir/wine64" wineboot --init </dev/null >/dev/null 2>&1
status=0
"$wine_dir/wine64" "$@" || status=$?
exit $status
