#!/bin/sh
# The batch of three controllers, with room for only three udev events in a monitor's socket
# (the kernel's default is ten). umockdev ends the test program when a socket is full, so this
# passes only while the test bed paces its node changes to the program's reading: an unplug and
# a plug-in in a row are eight events.
#
#   small_event_queue.sh UMOCKDEV_WRAPPER FLASH_BINARY_TEST QUELLPAD_FLASH
#
# The queue's length is a setting of the network namespace, so the run gets a namespace of its
# own; where one cannot be made (no privilege), the test is skipped (77).
set -eu
if ! unshare -n true 2>/dev/null; then
  echo "small_event_queue: cannot make a network namespace here; skipped" >&2
  exit 77
fi
exec unshare -n sh -c 'sysctl -q -w net.unix.max_dgram_qlen=3 &&
  exec "$0" "$1" "$2" --gtest_filter=FlashBinary.BatchOfThreeControllersThenCtrlC' "$@"
