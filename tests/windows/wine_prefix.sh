#!/bin/sh
# The Wine prefix of the Windows unit tests, for one ctest run: made fresh in a folder of its
# own under $TMPDIR (or /tmp), with one wineserver kept alive while the tests run (each Wine
# process then starts in well under a second instead of three or four).
#   wine_prefix.sh start LINK   make the prefix, point LINK at it, start its wineserver
#   wine_prefix.sh stop LINK    end its wineserver, remove the prefix and LINK
set -eu
action=$1
link=$2
wine_dir=/usr/lib/wine
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

remove_prefix() {
  if [ -L "$link" ]; then
    WINEPREFIX=$link "$wine_dir/wineserver" -k 2>/dev/null || true
    target=$(readlink "$link")
    rm -f "$link"
    case $target in */quellpad-wine.*) rm -rf "$target" ;; esac
  fi
}

case $action in
  start)
    remove_prefix  # what a killed run left behind
    prefix=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-wine.XXXXXX")
    ln -s "$prefix" "$link"
    export WINEPREFIX="$link"
    started=$(date +%s%N)
    # The server first: wineboot and every test program then use it. Neither it nor the
    # services that wineboot starts may hold on to ctest's output pipe: they outlive this test.
    "$wine_dir/wineserver" -p </dev/null >/dev/null 2>&1
    "$wine_dir/wine64" wineboot --init </dev/null >"$prefix/wineboot.log" 2>&1
    echo "Wine prefix $prefix made in $((($(date +%s%N) - started) / 1000000)) ms"
    ;;
  stop)
    remove_prefix
    ;;
  *)
    echo "usage: $0 start|stop LINK" >&2
    exit 2
    ;;
esac
