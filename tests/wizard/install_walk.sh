#!/usr/bin/env bash
# Installations through the wizard's windows under a virtual X display, with packages built by ferry-pack:
# the welcome page, the progress page with its bar over a payload of tens of megabytes, and the finish page;
# then Cancel on the progress page, which rolls the installation back on the rollback page.
set -u
pack=$1 driver=$2
command -v Xvfb >/dev/null || { echo "skip: no Xvfb on this machine"; exit 77; }
. "$(dirname "$0")/../e2e/lib.sh"
display=${FERRY_TEST_DISPLAY:-:117}
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
trap 'cleanup; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT
sleep 1
kill -0 "$xvfb" 2>/dev/null || { echo "skip: the display $display cannot be opened"; exit 77; }
ui() { wine "$driver" "$@" 2>/dev/null | tr -d '\r'; return "${PIPESTATUS[0]}"; }

id='{9A0B7C31-2D44-4E5F-8A61-3B4C5D6E7F80}'
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
target="$c/Program Files (x86)/Ferry Walk"
# A fixed target: the folder page is walked by pages_walk.sh.
product_project big "$id" 'Ferry Walk' 1 'ShowFinish : "True"  Suffix : ""  FixedTarget : "True"'
# Incompressible data, so that writing it takes long enough to watch the bar.
head -c 160000000 /dev/urandom >"$work/big/files/payload.bin"
printf 'alpha' >"$work/big/files/a.txt"
build big "$work/Walk.exe"
[ "$fail" = 0 ] || exit 1
ready


fresh "install through the wizard"
snapshot "$work/before"
wine "$work/Walk.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Walk 1.0" 60000
ui click "Next >"
# One driver run watches the whole progress page: it may come and go between two runs of the driver.
widths=$(ui width "Please wait while the installation program is performing all necessary operations." 200 60000 |
  tr '\n' ' ')
# The bar moves with the bytes written: several widths, growing. How many depends on the machine's speed,
# so only a few are asked for, and nothing is timed.
moving() {
  local -a seen=($widths)
  [ "${#seen[@]}" -ge 4 ] || return 1
  for ((i = 1; i < ${#seen[@]}; i++)); do [ "${seen[i]}" -ge "${seen[i - 1]}" ] || return 1; done
}
check "the progress page with a moving bar (widths seen: $widths)" moving
check "the finish page" ui wait "The installation program has finished installing Ferry Walk." 120000
check "... whose one button is Finish" ui wait "Finish"
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the files are installed" cmp -s "$work/big/files/payload.bin" "$target/payload.bin"
check "installed-programs entry" grep -q 'Ferry Walk 1.0' <<<"$(reg32 "$entry" /v DisplayName)"
setup_run "$work/Walk.exe" /SilentUnInstall
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "cancelled on the progress page: rolled back"
snapshot "$work/before"
wine "$work/Walk.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Walk 1.0" 60000
ui click "Next >"
check "the progress page" ui wait "Please wait while the installation program is performing all necessary operations." 60000
ui click "Cancel"
check "Cancel asks whether to leave the installation unfinished" ui wait "Exit the installation program?" 20000
ui click "Yes"
wait "$pid"; rc=$?
check "the run the user stopped ends with 0, as every cancellation (got $rc)" [ "$rc" = 0 ]
# Undoing two files takes a moment only: the log tells that the rollback page came.
log=$(iconv -f UTF-16LE -t UTF-8 "$(runlog Walk)" 2>/dev/null)
check "... the rollback page came" grep -q 'TRollBackPage: Show' <<<"$log"
check "... the machine is as before" unchanged "$work/before"
exit $fail
