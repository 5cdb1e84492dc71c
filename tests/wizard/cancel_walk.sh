#!/usr/bin/env bash
# The reference package of the rollback tests (tests/e2e/reference.sh) installed through the wizard over the
# prepared machine and cancelled by the user at several points: early, in the middle, behind the replaced
# service and behind the last operation. Each point is reached by the package's own hold (-HoldAfter<k>,
# a waited-for ping behind operation k) whose description the progress page shows; there Cancel is
# pressed, the hold is ended while the question is asked, and Yes is answered: the run rolls back and the
# machine is exactly the prepared one. Once No is answered first, and the installation goes on to the next
# hold. Then an installation killed between two operations, and what the
# user meets on the next start: the selection page, whose Uninstall gives back the prepared machine.
#
#   cancel_walk.sh PACK SERVICE COM_SERVER HELPERS_DIR UIDRIVER
set -u
pack=$1
service_program=$2
com_server=$3
helpers=$(cd "$4" && pwd)
driver=$5
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display

# No folder page (it has a walk of its own), and no question about the prepared files in the folder.
reference_variables='FixedTarget : "True"  MergeInstallPath : "True"  Suffix : ""'
hold_points='4 100 148'
. "$(dirname "$0")/../e2e/reference.sh"
[ "$fail" = 0 ] || exit 1
ready

fresh "the prepared machine ($total operations)"
snapshot "$work/before"

release() {  # ends the hold's ping, once it runs
  local ping='' i
  for ((i = 0; i < 60; i++)); do ping=$(held_ping) && break; sleep 0.5; done
  [ -n "$ping" ] && kill -9 "$ping"
}
cancelled=0
cancel_at() {  # cancel_at K [J]: with J, first Cancel behind operation J answered No
  local k=$1 j=${2:-} pid rc log
  fresh "cancelled after operation $k${j:+, after No behind operation $j}"
  wine "$work/Big.exe" "-HoldAfter$k" ${j:+"-HoldAfter$j"} >/dev/null 2>&1 &
  pid=$!
  check "the welcome page" ui wait "You are about to install Ferry Rollback 1.0" "$first"
  ui click "Next >"
  if [ -n "$j" ]; then
    check "the progress page holds behind operation $j" ui wait "Held after operation $j" 300000
    ui click "Cancel"
    check "Cancel asks whether to exit" ui wait "Exit the installation program?" 30000
    check "... while the hold is ended" release
    ui click "No"
    check "No goes on with the installation" ui gone "Exit the installation program?" 30000
  fi
  check "the progress page holds behind operation $k" ui wait "Held after operation $k" 300000
  ui click "Cancel"
  check "Cancel asks whether to exit" ui wait "Exit the installation program?" 30000
  check "... while the hold is ended" release
  ui click "Yes"
  wait "$pid"; rc=$?
  check "the cancelled run ends with 1602, the user's cancellation (got $rc)" exit_code Big 1602
  log=$(iconv -f UTF-16LE -t UTF-8 "$(runlog Big)" 2>/dev/null | tr -d '\r')
  check "... after the rollback page" grep -q 'TRollBackPage: Show' <<<"$log"
  if unchanged "$work/before"; then
    cancelled=$((cancelled + 1)); echo "ok: cancelled after operation $k: the machine is the prepared one"
  else
    echo "FAIL: cancelled after operation $k: the machine differs from the prepared one (above)"; fail=1
  fi
}
cancel_at 4
cancel_at 100 4
cancel_at 148
cancel_at "$total"
echo "figures: 4 points cancelled, $cancelled left the prepared machine"

fresh "killed after operation 100, then the next start"
wine "$work/Big.exe" /SilentInstall -HoldAfter100 </dev/null >/dev/null 2>&1 &
setup=$!
ping=''
for ((i = 0; i < 600; i++)); do ping=$(held_ping) && break; sleep 0.5; done
check "the silent run reaches its hold" [ -n "$ping" ]
kill -9 "$setup"; wait "$setup" 2>/dev/null
[ -n "$ping" ] && kill -9 "$ping"
wine "$work/Big.exe" >/dev/null 2>&1 &
pid=$!
check "the next start offers the selection page: repair" ui wait "Repair and modify" "$first"
check "... or uninstall" ui wait "Remove all installed product features."
ui click "Uninstall"
# The product's folder was there before it: the prepared files in it are put back, and no unknown-files
# page asks about them.
check "the uninstallation ends" ui wait "Uninstall is complete" 180000
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with 0 (got $rc)" [ "$rc" = 0 ]
check "the machine is the prepared one" unchanged "$work/before"
exit $fail
