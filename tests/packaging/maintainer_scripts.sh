#!/usr/bin/env bash
# The package's postinst and postrm against a stand-in udevadm that records its calls: they
# reload udev and re-trigger the hidraw nodes when udev runs, stay silent and succeed when it
# does not (no udevadm, or no udev daemon answering), and never fail over a failing trigger.
set -uo pipefail
scripts=$1  # the folder that holds postinst and postrm
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quellpad-maint.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# udev "running" answers the ping; "stopped" does not; "broken" answers but every other
# command fails. Every call talks on both outputs, which the scripts must keep to themselves.
make_udevadm() {
  mkdir -p "$scratch/bin"
  cat >"$scratch/bin/udevadm" <<STUB
#!/bin/sh
echo "udevadm \$*" >>"$scratch/calls"
echo "udevadm: chatter on standard output"
echo "udevadm: chatter on standard error" >&2
case "\$*" in
  "control --ping") [ "$1" != stopped ] ;;
  *) [ "$1" = running ] ;;
esac
STUB
  chmod 755 "$scratch/bin/udevadm"
}

reload_and_trigger="udevadm control --ping
udevadm control --reload
udevadm trigger --subsystem-match=hidraw --action=change"

fail=0
# script, argument, udev (none/running/stopped/broken), the calls expected
check() {
  local script=$1 argument=$2 udev=$3 expected=$4
  rm -rf "$scratch/bin" "$scratch/calls"
  touch "$scratch/calls"
  local path=/nonexistent
  if [ "$udev" != none ]; then make_udevadm "$udev"; path=$scratch/bin; fi
  local output status
  output=$(PATH=$path /bin/sh "$scripts/$script" "$argument" 2>&1)
  status=$?
  local calls
  calls=$(cat "$scratch/calls")
  local row="$script $argument (udev $udev)" wrong=0
  if [ $status -ne 0 ]; then echo "FAIL: $row: exit status $status"; wrong=1; fi
  if [ -n "$output" ]; then echo "FAIL: $row: said: $output"; wrong=1; fi
  if [ "$calls" != "$expected" ]; then
    printf 'FAIL: %s: udevadm calls\n%s\nexpected\n%s\n' "$row" "$calls" "$expected"; wrong=1
  fi
  if [ $wrong -eq 0 ]; then echo "ok: $row"; else fail=1; fi
}

check postinst configure running "$reload_and_trigger"
check postinst configure broken "$reload_and_trigger"
check postinst configure stopped "udevadm control --ping"
check postinst configure none ""
check postinst abort-upgrade running ""
check postrm remove running "$reload_and_trigger"
check postrm purge running "$reload_and_trigger"
check postrm remove broken "$reload_and_trigger"
check postrm remove stopped "udevadm control --ping"
check postrm purge none ""
check postrm upgrade running ""
exit $fail
