#!/bin/sh
# The umockdev test bed's folder, seen from outside a test program:
#   testbed_folder_test.sh WRAPPER PROGRAM TEST_FILTER
# 1. With TMPDIR so long that the test bed's sockets could not fit, the program stops at once
#    and says why.
# 2. With a short TMPDIR, the program makes its test bed in a folder of its own under it and
#    leaves nothing behind there when it ends.
set -u
wrapper=$1 program=$2 filter=$3

scratch=$(mktemp -d "/tmp/quellpad-folder-test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failed=0

# 1. 120 characters of folder names: no socket path under it can fit in 107 bytes.
long="$scratch/$(printf '%0100d' 0)"
mkdir -p "$long"
output=$(TMPDIR=$long "$wrapper" "$program" --gtest_filter="$filter" 2>&1)
status=$?
if [ "$status" -eq 0 ]; then
  echo "FAIL: with TMPDIR of ${#long} characters the program ran on (exit status 0)"
  failed=1
fi
case $output in
  *"a socket path holds at most"*) ;;
  *) echo "FAIL: with a long TMPDIR the program did not say why it stopped:"
     echo "$output"; failed=1 ;;
esac

# 2. A short TMPDIR: the run passes and its folder is gone afterwards.
short="$scratch/t"
mkdir "$short"
if ! TMPDIR=$short "$wrapper" "$program" --gtest_filter="$filter"; then
  echo "FAIL: the program failed with TMPDIR=$short"
  failed=1
fi
left=$(ls -A "$short")
if [ -n "$left" ]; then
  echo "FAIL: the program left behind in TMPDIR: $left"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "passed"
exit "$failed"
