#!/usr/bin/env bash
# The pages that frame a run, walked through their windows under a virtual X display with packages built by
# ferry-pack: an operation that fails brings the error page, whose Retry succeeds once the cause is gone;
# Cancel on it rolls the installation back on the rollback page and leaves the machine as it was; a
# package that reboots half way shows the reboot page and registers its continuation, which finishes the
# installation.
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'

fail_id='{5C7D9E1F-2A3B-4C5D-8E6F-7A8B9C0D1E2F}'
fail_target="$c/Program Files (x86)/Ferry Fail"
# Many files ahead of the failing one, so that rolling them back takes long enough to see its page.
mkdir -p "$work/f/files" "$work/f/sub"
for i in $(seq 1 400); do printf 'file %d' "$i" >"$work/f/files/f$i.txt"; done
printf 'beta' >"$work/f/sub/b.txt"
product_project f "$fail_id" 'Ferry Fail' 1 'ShowFinish : "True"  Suffix : ""  FixedTarget : "True"' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    File : { Source : "sub\*.*"  Target : "C:\ProgramData\Ferry Fail\sub" }
    Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "$(FullVersion)" }'
build f "$work/Fail.exe"

boot_id='{6D8E0F2A-3B4C-4D5E-9F7A-8B9C0D1E2F3A}'
boot_target="$c/Program Files (x86)/Ferry Boot"
mkdir -p "$work/b/before" "$work/b/after"
printf 'installed before the reboot' >"$work/b/before/first.txt"
printf 'installed after the reboot' >"$work/b/after/second.txt"
product_project b "$boot_id" 'Ferry Boot' 1 'Suffix : ""  FixedTarget : "True"' 'File : { Source : "before\*.*"  Target : "$(InstallPath)" }
    Reboot : {}
    File : { Source : "after\*.*"  Target : "$(InstallPath)\later" }'
build b "$work/Boot.exe"
[ "$fail" = 0 ] || exit 1
ready

# A file where the installation needs a folder: the second File operation fails until it is removed.
data="$c/ProgramData/Ferry Fail"
block() { mkdir -p "$data" && printf 'in the way' >"$data/sub"; }
start() {  # start SETUP: runs it in the background (pid in $pid) and goes past the welcome page
  wine "$1" >/dev/null 2>&1 &
  pid=$!
  check "the welcome page" ui wait "You are about to install $2 1.0" "$first"
  ui click "Next >"
}

fresh "a failed operation, retried after its cause is removed"
block
start "$work/Fail.exe" 'Ferry Fail'
check "the minor-error page" ui wait 'Close all running programs and click the "Retry" button.' "$first"
report=$(ui texts)
check "... reports the operation and its error" grep -qzE 'Operation:.*Extracting .*failed with error:' <<<"$report"
check "... its Retry counts down" grep -qE 'Button.Retry \(2[0-9]\) >' <<<"${report//&/}"
ui click "Copy"
check "... Copy puts the report on the clipboard" grep -q 'failed with error:' <<<"$(ui clipboard)"
rm "$data/sub"
ui click "Retry"
check "the finish page after the retry" ui wait "The installation program has finished installing Ferry Fail." "$first"
ui click "Finish"
wait "$pid"; rc=$?
check "the run that succeeded on its retry ends with 0 (got $rc)" [ "$rc" = 0 ]
check "... the file of the failed operation is installed" cmp -s "$work/f/sub/b.txt" "$data/sub/b.txt"
check "... and the others" cmp -s "$work/f/files/f400.txt" "$fail_target/f400.txt"
setup_run "$work/Fail.exe" /SilentUnInstall
check "... and it uninstalls (got $rc: $out)" [ "$rc" = 0 ]

fresh "a failed operation, cancelled: the installation is rolled back"
block
snapshot "$work/before"
start "$work/Fail.exe" 'Ferry Fail'
check "the minor-error page" ui wait 'Close all running programs and click the "Retry" button.' "$first"
ui click "Cancel"
check "Cancel asks whether to stop" ui wait "Exit the installation program?" 20000
# The rollback page may come and go between two looks of the driver on a busy machine: its log line is
# what proves it was shown.
ui click "Yes"
check "the logs page of the failed run" ui wait "Please help us resolve the issues!" "$first"
ui click "Cancel"
wait "$pid"; rc=$?
check "the cancelled run ends with the error's exit code 2 (got $rc)" [ "$rc" = 2 ]
log=$(iconv -f UTF-16LE -t UTF-8 "$(runlog Fail)" 2>/dev/null)
check "... the rollback page was shown (its log)" grep -q 'TRollBackPage: Show' <<<"$log"
check "... the machine is as before" unchanged "$work/before"

fresh "a reboot half way: the reboot page, then the continuation"
start "$work/Boot.exe" 'Ferry Boot'
check "the reboot page" ui wait "A reboot is required to continue the installation of Ferry Boot." "$first"
check "... offers to reboot now" ui wait "Reboot and continue the installation." 
check "... or later" ui wait "Close the installation program and reboot the computer manually."
command=$(wine reg query "$runonce" /v "$boot_id" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$boot_id *REG_SZ *//p")
check "... the continuation is registered before it shows ($command)" grep -q -- '-Continue=' <<<"$command"
ui click "Postpone"
wait "$pid"; rc=$?
check "the postponed run ends with 0 (got $rc)" [ "$rc" = 0 ]
check "... the part before the reboot is installed" cmp -s "$work/b/before/first.txt" "$boot_target/first.txt"
check "... the part after it is not" test ! -e "$boot_target/later/second.txt"
# What the logon would start after the restart (Wine runs no HKCU RunOnce entry itself).
wine reg delete "$runonce" /v "$boot_id" /f >/dev/null 2>&1
exe=${command%% -*}
read -ra args <<<"${command#"$exe "}"
exe=${exe//\"/}
setup_run "$exe" "${args[@]//\"/}" /SilentInstall
check "the continued run ends with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... and installs the rest" cmp -s "$work/b/after/second.txt" "$boot_target/later/second.txt"
exit $fail
