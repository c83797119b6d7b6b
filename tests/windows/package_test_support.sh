# Shared by the tests of the Windows packages (sourced by bash). The build passes, in the
# environment: QUELLPAD_CMAKE, QUELLPAD_MAKE_PACKAGE (make_package.cmake), QUELLPAD_PROGRAM (the
# built window), QUELLPAD_ICON, QUELLPAD_MAKENSIS, QUELLPAD_SETUP_WORDS (the setup texts' include),
# QUELLPAD_STRIP, QUELLPAD_OSSLSIGNCODE,
# QUELLPAD_TEST_FIRMWARE (ON or OFF, as the build's firmware texts are) and QUELLPAD_VERSION.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

say() {
  echo "--- $*"
}

# poll SECONDS COMMAND...: runs COMMAND every tenth of a second until it succeeds; returns 1
# when SECONDS have passed without.
poll() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# wait_until SECONDS WHAT COMMAND...: poll, failing the test with WHAT at the deadline.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  poll "$seconds" "$@" || fail "after ${seconds} s: $what"
}

# make_certificate DIR: a throwaway certificate authority (DIR/ca.pem) and a code-signing
# certificate that it issued (DIR/signer.pem, its key DIR/signer.key), valid for two days.
make_certificate() {
  local dir=$1
  mkdir -p "$dir"
  printf '%s\n' 'basicConstraints=critical,CA:FALSE' 'keyUsage=critical,digitalSignature' \
    'extendedKeyUsage=codeSigning' >"$dir/signer.ext"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quellpad throwaway CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>"$dir/openssl.log" ||
    fail "openssl: no certificate authority: $(cat "$dir/openssl.log")"
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Quellpad throwaway signer" \
    -keyout "$dir/signer.key" -out "$dir/signer.csr" 2>"$dir/openssl.log" ||
    fail "openssl: no signing request: $(cat "$dir/openssl.log")"
  openssl x509 -req -days 2 -in "$dir/signer.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
    -CAcreateserial -extfile "$dir/signer.ext" -out "$dir/signer.pem" 2>"$dir/openssl.log" ||
    fail "openssl: no code-signing certificate: $(cat "$dir/openssl.log")"
}

# make_package OUTPUT_DIR VERSION TEST_FIRMWARE [CERT KEY]: the packages, as the build's
# windows-package makes them, into OUTPUT_DIR (its stage in OUTPUT_DIR/stage). What
# make_package.cmake says goes to OUTPUT_DIR/make.log; its exit status is returned.
make_package() {
  local out=$1 version=$2 test_firmware=$3 cert=${4:-} key=${5:-}
  mkdir -p "$out"
  "$QUELLPAD_CMAKE" "-DPROGRAM=$QUELLPAD_PROGRAM" "-DICON=$QUELLPAD_ICON" \
    "-DMAKENSIS=$QUELLPAD_MAKENSIS" "-DSETUP_WORDS=$QUELLPAD_SETUP_WORDS" "-DSTRIP=$QUELLPAD_STRIP" \
    "-DOSSLSIGNCODE=$QUELLPAD_OSSLSIGNCODE" "-DTEST_FIRMWARE=$test_firmware" \
    "-DVERSION=$version" "-DOUTPUT_DIR=$out" "-DWORK_DIR=$out/stage" "-DSIGN_CERT=$cert" \
    "-DSIGN_KEY=$key" -P "$QUELLPAD_MAKE_PACKAGE" >"$out/make.log" 2>&1
}

# package_stem VERSION TEST_FIRMWARE: the start of the packages' file names.
package_stem() {
  if [ "$2" = ON ]; then echo "quellpad-updater-$1-test"; else echo "quellpad-updater-$1"; fi
}

# verify_signature FILE CA: the Authenticode signature of FILE is intact and chains to CA.
# osslsigncode's words are kept in $verify_output.
verify_signature() {
  verify_output=$("$QUELLPAD_OSSLSIGNCODE" verify -CAfile "$2" -in "$1" 2>&1)
}
