#!/usr/bin/env bash
# Rollback at every point of a large installation. One package of a few hundred operations over every kind
# that changes the machine is built once; each of its operations is followed by an error Throw that only
# fires when the run is given -FailAfter<k>. A prepared prefix already holds files, registry values of every
# type, environment variables, an XML file and a service that the installation overwrites; for each k a
# fresh copy of it is installed into silently with -FailAfter<k>: the run must exit with 2 and leave the
# machine exactly as it was. Also: a full install, repair and uninstall back to the prepared state.
#
# Then an upgrade over the installed product by a second version of the package, and its uninstallation
# back to the prepared state; and the installation killed at a few points between two operations, after
# which the next run uninstalls, or repairs and then uninstalls, back to the prepared state; the same for
# runs killed while they play the undo log back, and for a run killed before it registered its product.
#
#   rollback.sh PACK SERVICE COM_SERVER HELPERS_DIR [POINTS]
# POINTS: "all" (every k), "all:I/N" (every N-th k from k = I + 1, so that N runs share the sweep), or a list
# of k separated by blanks; by default a few spread over the scenario
# and the point behind the replaced service, which is waited for while it is installed in the background.
set -u
pack=$1
service_program=$2
com_server=$3
helpers=$(cd "$4" && pwd)
points=${5:-sample}
. "$(dirname "$0")/lib.sh"
# Where the run can be held, and so killed: early, in the middle, behind the replaced service, and (always)
# behind the last operation.
hold_points='4 100 148'
undo_hold=100
. "$(dirname "$0")/reference.sh"

# Version 2 of the product: a higher build, changed files and values, a value it no longer writes and one
# that is new.
mkdir -p "$work/big2/files"
cp "$dir"/files/* "$work/big2/files/"
for i in 1 2 3 4 5; do printf 'new file %s of the product, version 2\n' "$i" >"$work/big2/files/new$i.txt"; done
printf 'version 3 of file 7\n' >"$work/big2/files/old7.txt"
ops2=$(grep -v 'Name : "T10"' <<<"$ops" | sed 's/"text value"/"text value of version 2"/')
ops2+=$'\n'"    Registry : { Path : \"$key\"  Name : \"Upgraded\"  Value : \"2\" }"
product_project big2 "$id" 'Ferry Rollback' 2 "${reference_variables:-}" "$ops2"
build big2 "$work/Big2.exe"
# A product whose script changes a file ahead of the operation that registers it, and can be held there.
product_project early '{3E9A7C15-2D4B-4F80-9C61-7A8B9C0D1E31}' 'Ferry Early' 1 '' \
  'Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "1" }'
printf 'the product copy of the file\n' >"$work/early/files/user.txt"
printf 'the user own file\n' >"$shared/user.txt"
export early='  File : { Source : "files\user.txt"  Target : "C:\Ferry Shared" }
  Cmd : { Feature : "Hold"  Target : "C:\windows\System32\ping.exe"  Parameters : "-n 900 127.0.0.1"  Wait : "True"  Name : "Held" }'
awk '{ print } /^Script : \{/ { print ENVIRON["early"] }' "$work/early/p.ferry" >"$work/early/p.tmp" &&
  mv "$work/early/p.tmp" "$work/early/p.ferry"
build early "$work/Early.exe"
ready

fresh "the prepared machine ($total operations)"
snapshot "$work/before"
check "the prepared values are there" grep -q 'old text 0' "$work/before"
check "the prepared service is there" grep -q 'FerryRollOld' "$work/before"

show_log() {  # the end of the last run's log, to see what went wrong
  iconv -f UTF-16LE -t UTF-8 "$(runlog Big)" 2>/dev/null | tr -d '\r' | grep -v '^\s*$' | tail -${1:-30} | sed 's/^/    /'
}
# One failure point: a fresh copy of the prepared prefix, the install failing after operation k.
fail_at() {
  local k=$1 started=$SECONDS
  fresh "failure after operation $k" >/dev/null
  setup_run "$work/Big.exe" /SilentInstall "-FailAfter$k"
  if [ "$rc" != 2 ]; then
    echo "FAIL: failure after operation $k: exit $rc, not 2: $out"; fail=1; failures+=("$k"); show_log 12; return
  fi
  if ! unchanged "$work/before"; then
    echo "FAIL: failure after operation $k: the machine differs from the prepared one (above)"; fail=1
    # Wine's debugger leaves its key behind when a process of the prefix crashed; its report goes to the
    # console of the process that crashed, which for the setup and the programs it starts is the run's.
    wine reg query 'HKCU\Software\Wine\WineDbg' >/dev/null 2>&1 &&
      { echo "    a process of the prefix crashed during the run; its console:"; printf '%s\n' "$out" | tail -40 | sed 's/^/    /'; }
    failures+=("$k"); show_log 12; return
  fi
  identical=$((identical + 1))
  echo "ok: failure after operation $k rolled back identically ($((SECONDS - started)) s)"
}
case $points in
  sample) points="1 $((total / 3)) $service_point $((total * 2 / 3))" ;;
  all) points=$(seq 1 "$total") ;;
  all:*/*) shard=${points#all:}; points=$(seq $((${shard%/*} + 1)) "${shard#*/}" "$total") ;;
esac
failures=()
identical=0
tried=0
for k in $points; do tried=$((tried + 1)); fail_at "$k"; done
echo "figures: $tried points tried, $identical rolled back identically, ${#failures[@]} failed${failures[*]:+ (k = ${failures[*]})}"

fresh "install, repair and uninstall over the prepared machine"
setup_run "$work/Big.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "the prepared file is replaced" grep -q 'version 2 of file 7' "$c/Program Files (x86)/Ferry Rollback/old7.txt"
check "the service runs the product's program" \
  grep -q 'test service.exe' <<<"$(wine reg query 'HKLM\System\CurrentControlSet\Services\FerryRollOld' /v ImagePath 2>/dev/null)"
setup_run "$work/Big.exe" /SilentInstall
check "repair exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Big.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "uninstall gives back the prepared machine" unchanged "$work/before"

fresh "an upgrade over the prepared machine, then its uninstallation"
setup_run "$work/Big.exe" /SilentInstall
check "version 1 installs (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Big2.exe" /SilentInstall
check "version 2 installs over it (got $rc: $out)" [ "$rc" = 0 ]
not_in() { ! grep -q "$2" <<<"$1"; }
product_key='HKLM\Software\Example\Ferry Rollback'
check "the entry tells version 2" grep -q '1\.0\.2' <<<"$(reg32 "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$id" /v DisplayVersion)"
check "a changed file is version 2's" grep -q 'version 2' "$c/Program Files (x86)/Ferry Rollback/new3.txt"
check "a prepared file is replaced by version 2's" grep -q 'version 3 of file 7' "$c/Program Files (x86)/Ferry Rollback/old7.txt"
check "a changed value is version 2's" grep -q 'text value of version 2' <<<"$(reg32 "$product_key" /v Value0)"
check "the value version 2 adds is there" grep -q 'Upgraded' <<<"$(reg32 "$product_key" /v Upgraded)"
check "the value only version 1 wrote is gone" not_in "$(reg32 "$product_key\\Tail" /v T10)" REG_
check "a value both write is there" grep -q 'T9' <<<"$(reg32 "$product_key\\Tail" /v T9)"
check "the service runs the product's program" \
  grep -q 'test service.exe' <<<"$(wine reg query 'HKLM\System\CurrentControlSet\Services\FerryRollOld' /v ImagePath 2>/dev/null)"
setup_run "$work/Big2.exe" /SilentUnInstall
check "uninstall of version 2 exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "uninstall gives back the prepared machine" unchanged "$work/before"
[ "$fail" != 0 ] && show_log 40

# The installation killed between two operations: the entry in the installed-programs list is written
# first, and every undo record is on disk as soon as its operation has played, so the next run finds the
# product installed and its uninstallation log complete up to the kill.
interrupt() {  # interrupt SETUP ARGS...: runs the setup silently until its hold, then kills its process
  local setup ping='' i
  wine "$@" </dev/null >/dev/null 2>&1 &
  setup=$!
  for ((i = 0; i < 600; i++)); do ping=$(held_ping) && break; sleep 0.5; done
  if [ -z "$ping" ]; then
    echo "FAIL: the run never reached its hold"; fail=1; kill -9 "$setup"; wait "$setup"
    return 1
  fi
  check "the setup's own process is the one killed" grep -qa "$(basename "$1")" "/proc/$setup/cmdline"
  kill -9 "$setup"; wait "$setup" 2>/dev/null
  kill -9 "$ping" 2>/dev/null
  return 0
}
kill_at() {  # kill_at K uninstall|stored|repair: stored uninstalls with the setup kept beside the product,
  # as the installed-programs list does
  local k=$1 next=$2 setup=$work/Big.exe
  fresh "killed after operation $k, then $next"
  interrupt "$work/Big.exe" /SilentInstall "-HoldAfter$k" || return
  if [ "$next" = stored ]; then
    setup=$c/windows/Installer/$id/Setup_PL.exe
    check "the stored setup is whole" cmp -s "$work/Big.exe" "$setup"
  fi
  if [ "$next" = repair ]; then
    setup_run "$work/Big.exe" /SilentInstall
    check "after the kill at $k the next installation repairs and exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
    check "... and the product is whole" grep -q 'T10' <<<"$(reg32 "HKLM\Software\Example\Ferry Rollback\Tail" /v T10)"
  fi
  setup_run "$setup" /SilentUnInstall
  check "after the kill at $k the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... and gives back the prepared machine" unchanged "$work/before"
}
kill_at 4 stored
kill_at 148 uninstall
kill_at "$total" uninstall
kill_at 100 repair
# Killed while the undo log plays back, at the undo record behind operation $undo_hold: the undo log on
# disk is still whole, and playing it back again from its end finds the later records' changes undone.
fresh "a rollback killed half-way, then uninstall"
if interrupt "$work/Big.exe" /SilentInstall -FailAfter200 -HoldUndo; then
  setup_run "$work/Big.exe" /SilentUnInstall
  check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... and gives back the prepared machine" unchanged "$work/before"
fi
fresh "an upgrade killed while it removes version 1, then the upgrade again and uninstall"
setup_run "$work/Big.exe" /SilentInstall
check "version 1 installs (got $rc: $out)" [ "$rc" = 0 ]
if interrupt "$work/Big2.exe" /SilentInstall -HoldUndo; then
  setup_run "$work/Big2.exe" /SilentInstall
  check "the upgrade run again exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... and the entry tells version 2" grep -q '1\.0\.2' <<<"$(reg32 "HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\\$id" /v DisplayVersion)"
  setup_run "$work/Big2.exe" /SilentUnInstall
  check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... and gives back the prepared machine" unchanged "$work/before"
fi
# Killed before the product was registered: the next run finds nothing installed, but the uninstall log of
# the killed run holds the only copy of what it overwrote. The new installation plays it back first.
fresh "killed before the product is registered, then installed again and uninstalled"
if interrupt "$work/Early.exe" /SilentInstall -Hold; then
  check "the killed run had replaced the prepared file" grep -q 'product copy' "$c/Ferry Shared/user.txt"
  setup_run "$work/Early.exe" /SilentInstall
  check "the next installation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... after undoing the unfinished one" \
    grep -q 'An earlier installation did not finish' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Early)" 2>/dev/null)"
  setup_run "$work/Early.exe" /SilentUnInstall
  check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "... and gives back the prepared machine, the file included" unchanged "$work/before"
fi
[ "$fail" != 0 ] && show_log

exit $fail
