#!/usr/bin/env bash
# Builds the Debian package from the build tree, unpacks it into a scratch root and checks
# that every file is where it belongs and that the desktop entry and the AppStream metadata
# validate.
set -euo pipefail
build_dir=$1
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

# The updater itself carries no emulation code.
if nm -C "$scratch/root/usr/bin/quellpad-updater" 2>/dev/null | grep -q 'emulated::'; then
  echo "the updater binary contains emulated devices"; fail=1
fi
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

desktop-file-validate "$scratch/root/usr/share/applications/com.quellpad.Updater.desktop"
appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/com.quellpad.Updater.metainfo.xml"
exit $fail
