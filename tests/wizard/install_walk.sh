#!/usr/bin/env bash
# Installations through the wizard's windows under a virtual X display, with packages built by ferry-pack:
# the welcome page, the progress page with its bar over a payload of tens of megabytes, and the finish page;
# then Cancel on the progress page, which rolls the installation back on the rollback page.
set -u
pack=$1 driver=$2 echo_exe=$3
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display

id='{9A0B7C31-2D44-4E5F-8A61-3B4C5D6E7F80}'
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
target="$c/Program Files (x86)/Ferry Walk"
# A fixed target: the folder page is walked by pages_walk.sh. Four parts of incompressible data with a
# pause after each of the first three, so that the bar stands still part of the way whatever the speed
# of the machine.
pause='Cmd : { Target : "$(InstallPath)\args_echo.exe"  Parameters : "sleep 1500"  Wait : "True" }'
product_project big "$id" 'Ferry Walk' 1 'ShowFinish : "True"  Suffix : ""  FixedTarget : "True"' \
  "File : { Source : \"files\\*.*\"  Target : \"\$(InstallPath)\" }
    File : { Source : \"parts\\1\\*.*\"  Target : \"\$(InstallPath)\" }  $pause
    File : { Source : \"parts\\2\\*.*\"  Target : \"\$(InstallPath)\" }  $pause
    File : { Source : \"parts\\3\\*.*\"  Target : \"\$(InstallPath)\" }  $pause
    File : { Source : \"parts\\4\\*.*\"  Target : \"\$(InstallPath)\" }"
for i in 1 2 3 4; do
  mkdir -p "$work/big/parts/$i"
  head -c 40000000 /dev/urandom >"$work/big/parts/$i/payload$i.bin"
done
printf 'alpha' >"$work/big/files/a.txt"
cp "$echo_exe" "$work/big/files/"
build big "$work/Walk.exe"
[ "$fail" = 0 ] || exit 1
ready


fresh "install through the wizard"
snapshot "$work/before"
wine "$work/Walk.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Walk 1.0" "$first"
ui click "Next >"
# One driver run watches the whole progress page: it may come and go between two runs of the driver.
widths=$(ui width "Please wait while the installation program is performing all necessary operations." 200 60000 |
  tr '\n' ' ')
# The bar moves with the bytes written: several widths, growing (at least one per pause), and nothing is
# timed.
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
for i in 1 2 3 4; do
  check "part $i is installed" cmp -s "$work/big/parts/$i/payload$i.bin" "$target/payload$i.bin"
done
check "installed-programs entry" grep -q 'Ferry Walk 1.0' <<<"$(reg32 "$entry" /v DisplayName)"
setup_run "$work/Walk.exe" /SilentUnInstall
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "cancelled on the progress page: rolled back"
snapshot "$work/before"
wine "$work/Walk.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Walk 1.0" "$first"
ui click "Next >"
check "the progress page" ui wait "Please wait while the installation program is performing all necessary operations." "$first"
ui click "Cancel"
check "Cancel asks whether to leave the installation unfinished" ui wait "Exit the installation program?" 20000
ui click "Yes"
wait "$pid"; rc=$?
check "the run the user stopped ends with 1602, the user's cancellation (got $rc)" exit_code Walk 1602
# Undoing two files takes a moment only: the log tells that the rollback page came.
log=$(iconv -f UTF-16LE -t UTF-8 "$(runlog Walk)" 2>/dev/null)
check "... the rollback page came" grep -q 'TRollBackPage: Show' <<<"$log"
check "... the machine is as before" unchanged "$work/before"
exit $fail
