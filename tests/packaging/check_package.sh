#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and checks
# that every file is where it belongs and that the desktop entry and the AppStream metadata
# validate.
set -euo pipefail
build_dir=$1
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
carries_test_firmware=$2  # TRUE or FALSE, as the build says
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

(cd "$build_dir" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log"; exit 1; }
deb=$(ls "$scratch"/out/*.deb)
dpkg-deb --info "$deb" >"$scratch/info"
dpkg -x "$deb" "$scratch/root"

fail=0
expect() {
  if [ -e "$scratch/root/$1" ]; then echo "ok: /$1"; else echo "MISSING: /$1"; fail=1; fi
}
expect usr/bin/quellpad-updater
expect usr/lib/udev/rules.d/70-quellpad.rules
expect usr/share/applications/com.quellpad.Updater.desktop
expect usr/share/metainfo/com.quellpad.Updater.metainfo.xml
expect usr/share/icons/hicolor/scalable/apps/com.quellpad.Updater.svg
expect usr/share/doc/quellpad-updater/copyright
expect usr/share/doc/quellpad-updater/changelog.gz
expect usr/share/man/man1/quellpad-updater.1.gz
expect usr/bin/quellpad-flash
expect usr/share/man/man1/quellpad-flash.1.gz

# The updater itself carries no emulation code, nor does the terminal tool.
for program in quellpad-updater quellpad-flash; do
  if nm -C "$scratch/root/usr/bin/$program" 2>/dev/null | grep -q 'emulated::'; then
    echo "$program contains emulated devices"; fail=1
  fi
done
# Its dependencies are Debian's runtime packages, read off the binary.
for package in libqt6widgets6 libqt6svg6 libudev1 qt6-qpa-plugins fonts-dejavu-core; do
  grep -q "Depends:.*$package" "$scratch/info" || { echo "no dependency on $package"; fail=1; }
done
# A build that carries test firmware says so in the package's version and description.
if [ "$carries_test_firmware" = TRUE ]; then
  grep -q '^ Version: .*~test$' "$scratch/info" || { echo "no ~test in the version"; fail=1; }
  grep -q '^ Description: .*test firmware' "$scratch/info" || {
    echo "the description does not say test firmware"; fail=1; }
else
  if grep -q '~test\|test firmware' "$scratch/info"; then
    echo "a build without test firmware is marked as one"; fail=1
  fi
fi
grep -q 'TAG+="uaccess"' "$scratch/root/usr/lib/udev/rules.d/70-quellpad.rules" || {
  echo "the udev rule grants no access"; fail=1; }

# The maintainer scripts that apply the udev rule travel in the package as they are written.
dpkg-deb --control "$deb" "$scratch/control"
for script in postinst postrm; do
  cmp -s "$scratch/control/$script" "$source_dir/packaging/debian/$script" || {
    echo "the package's $script is not packaging/debian/$script"; fail=1; }
done
grep -qx 'StartupWMClass=quellpad-updater' \
  "$scratch/root/usr/share/applications/com.quellpad.Updater.desktop" || {
  echo "the desktop entry names no StartupWMClass for the window"; fail=1; }

# Every language of the catalogue reaches the menu and the software centre: the desktop
# entry's generic name and comment, and the AppStream summary.
desktop_entry="$scratch/root/usr/share/applications/com.quellpad.Updater.desktop"
metainfo="$scratch/root/usr/share/metainfo/com.quellpad.Updater.metainfo.xml"
for code in $(grep -v '^#' "$source_dir/po/LINGUAS"); do
  for key in GenericName Comment; do
    grep -q "^$key\[$code\]=." "$desktop_entry" || {
      echo "the desktop entry has no $key in $code"; fail=1; }
  done
  grep -q "<summary xml:lang=\"$code\">." "$metainfo" || {
    echo "the AppStream metadata has no summary in $code"; fail=1; }
done

# lintian: no error and no warning. The hardening tags (infos) count too, but a Debug build
# is not fortified (glibc fortifies only optimised code), so there that one is let pass.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
status=0
lintian --fail-on error,warning --display-level '>=info' "$deb" >"$scratch/lintian" \
  2>"$scratch/lintian.err" || status=$?
cat "$scratch/lintian"
case $status in
  0) ;;
  1) echo "lintian found errors or warnings"; fail=1 ;;
  *) cat "$scratch/lintian.err"; echo "lintian did not run (status $status)"; fail=1 ;;
esac
allowed='^$'
[ "$build_type" = Debug ] && allowed='hardening-no-fortify-functions'
if grep -E '^I: [^ ]+ hardening-' "$scratch/lintian" | grep -vE "$allowed"; then
  echo "the binary lacks hardening (build type ${build_type:-none})"; fail=1
fi

desktop-file-validate "$scratch/root/usr/share/applications/com.quellpad.Updater.desktop"
appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/com.quellpad.Updater.metainfo.xml"
exit $fail
