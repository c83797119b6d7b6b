#!/bin/bash
# The Windows packages, signed and not: without a certificate nothing is signed and the build
# says so in one line; with a throwaway certificate the program and the setup program carry a
# signature that osslsigncode verifies against the throwaway authority (and not against
# another); with only one of certificate and key the build stops. The names and the product
# name say "test" exactly when the build carries the test firmware.
set -euo pipefail
. "$(dirname "$0")/package_test_support.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-signing.XXXXXX")
trap 'rm -rf "$work"' EXIT
version=$QUELLPAD_VERSION
stem=$(package_stem "$version" "$QUELLPAD_TEST_FIRMWARE")
make_certificate "$work/certificate"
make_certificate "$work/other"  # an authority that signed nothing here

say "unsigned"
make_package "$work/unsigned" "$version" "$QUELLPAD_TEST_FIRMWARE" ||
  fail "make_package: $(cat "$work/unsigned/make.log")"
lines=$(grep -c "not signed" "$work/unsigned/make.log" || true)
[ "$lines" = 1 ] || fail "the unsigned build says 'not signed' in $lines lines, not one"
for file in "$work/unsigned/$stem-setup.exe" "$work/unsigned/stage/Quellpad Updater/quellpad-updater.exe"; do
  [ -f "$file" ] || fail "no $file; made: $(ls "$work/unsigned")"
  ! verify_signature "$file" "$work/certificate/ca.pem" || fail "$file is signed: $verify_output"
done

say "signed with a throwaway certificate"
make_package "$work/signed" "$version" "$QUELLPAD_TEST_FIRMWARE" \
  "$work/certificate/signer.pem" "$work/certificate/signer.key" ||
  fail "make_package: $(cat "$work/signed/make.log")"
! grep -q "not signed" "$work/signed/make.log" || fail "the signed build says it is not signed"
for file in "$work/signed/$stem-setup.exe" "$work/signed/stage/Quellpad Updater/quellpad-updater.exe"; do
  verify_signature "$file" "$work/certificate/ca.pem" || fail "$file: $verify_output"
  echo "$(basename "$file"): $(echo "$verify_output" | grep -m1 'Signature verification')"
  grep -q "Quellpad throwaway signer" <<<"$verify_output" ||
    fail "$file is not signed by the throwaway signer: $verify_output"
  ! verify_signature "$file" "$work/other/ca.pem" ||
    fail "$file verifies against an authority that did not issue its signer"
done

say "the portable .zip holds the signed program"
zip=$work/signed/$stem-portable.zip
listing=$("$QUELLPAD_CMAKE" -E tar tf "$zip" | tr '\n' '|')
[ "$listing" = "Quellpad Updater/|Quellpad Updater/quellpad-updater.exe|" ] || fail "$zip holds: $listing"
mkdir "$work/unpacked"
(cd "$work/unpacked" && "$QUELLPAD_CMAKE" -E tar xf "$zip")
cmp -s "$work/unpacked/Quellpad Updater/quellpad-updater.exe" \
  "$work/signed/stage/Quellpad Updater/quellpad-updater.exe" || fail "the zip's program is not the signed one"

say "a certificate without its key stops the build"
! make_package "$work/half" "$version" "$QUELLPAD_TEST_FIRMWARE" "$work/certificate/signer.pem" "" ||
  fail "a build with a certificate and no key went on"
grep -q "needs both" "$work/half/make.log" || fail "no reason given: $(cat "$work/half/make.log")"
[ ! -e "$work/half/$stem-setup.exe" ] || fail "a setup program was made anyway"

say "test firmware, and only test firmware, is named so"
product="Quellpad Updater (test firmware)"
# The unsigned build above is of the build's own marking; this one of the other.
if [ "$QUELLPAD_TEST_FIRMWARE" = ON ]; then other=OFF; else other=ON; fi
make_package "$work/named-$other" "$version" "$other" ||
  fail "make_package: $(cat "$work/named-$other/make.log")"
for firmware in ON OFF; do
  out=$work/named-$firmware
  [ "$firmware" != "$QUELLPAD_TEST_FIRMWARE" ] || out=$work/unsigned
  setup=$out/$(package_stem "$version" "$firmware")-setup.exe
  [ -f "$setup" ] || fail "no $setup; made: $(ls "$out")"
  # The setup program's version information, in UTF-16 as Windows keeps it.
  if strings -e l "$setup" | grep -qF "$product"; then
    named=ON
  else
    named=OFF
  fi
  [ "$named" = "$firmware" ] || fail "test firmware $firmware, yet '$product' shown: $named"
done
echo "PASS"
