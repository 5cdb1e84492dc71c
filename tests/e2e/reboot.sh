#!/usr/bin/env bash
# An installation that asks for a reboot half way, silently: the first run installs what comes before the
# reboot and schedules its continuation in RunOnce; a run started meanwhile only warns; the scheduled
# command line (run here by hand: Wine does not run RunOnce itself) installs the rest; the uninstallation
# then gives back the machine as it was. The package is protected: its password must appear nowhere in
# clear text, the continuation command line and the reboot context included. A reboot inside a loop is
# continued inside the loop, which finishes its items. Without -RebootExitCode a run stopped for the
# reboot ends with 0, with it 3010.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{8A1F0C2E-3B4D-4E5F-9A6B-7C8D9E0F1A2B}'
password='Reboot pw 9?'
target="$c/Program Files (x86)/Ferry Reboot"
setupdir="$c/windows/Installer/$id"
key='HKLM\Software\Example\Ferry Reboot'
runonce='HKCU\Software\Microsoft\Windows\CurrentVersion\RunOnce'

mkdir -p "$work/r/before" "$work/r/after"
printf 'installed before the reboot' >"$work/r/before/first.txt"
printf 'installed after the reboot' >"$work/r/after/second.txt"
product_project r "$id" 'Ferry Reboot' 1 '' 'File : { Source : "before\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "$(ProductKey)"  Name : "Before"  Value : "1" }
    Reboot : {}
    File : { Source : "after\*.*"  Target : "$(InstallPath)\later" }
    Registry : { Path : "$(ProductKey)"  Name : "After"  Value : "2" }'
build r "$work/Reboot.exe" "$password"
# A reboot in the second pass of a loop: the continued run finishes the loop.
product_project loop '{7B2E4C6A-8D1F-4A3B-9C5E-0F1A2B3C4D5E}' 'Ferry Loop' 1 'twoReboot : "True"' \
  'List : { Source : "one;two;three"
      Registry : { Path : "$(ProductKey)"  Name : "$(it)-1"  Value : "$(it)" }
      Reboot : { Feature : "$(it)Reboot" }
      Registry : { Path : "$(ProductKey)"  Name : "$(it)-2"  Value : "$(it)" } }'
build loop "$work/Loop.exe"
ready

# continue_run COMMAND: the command line as the logon would start it, the stored setup with its switches,
# silent here.
continue_run() {
  local exe=${1%% -Log=*} args
  read -ra args <<<"${1#"$exe "}"
  exe=${exe//\"/}
  setup_run "$exe" "${args[@]//\"/}" /SilentInstall
}
entry() { local name=${1:-$id}; wine reg query "$runonce" /v "$name" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$name *REG_SZ *//p"; }

fresh "install with a reboot in the middle, continue, uninstall"
snapshot "$work/before"
setup_run "$work/Reboot.exe" /SilentInstall "-SetupPassword=$password"
check "the run that stops for the reboot exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... the part before the reboot is installed" cmp -s "$work/r/before/first.txt" "$target/first.txt"
check "... with its registry value" grep -q 'Before' <<<"$(reg32 "$key" /v Before)"
check "... the part after it is not" test ! -e "$target/later/second.txt"
check "... nor its registry value" test -z "$(reg32 "$key" /v After | grep REG_)"
command=$(entry)
check "... RunOnce holds the continuation ($command)" \
  grep -qE '^"C:\\windows\\Installer\\\{[0-9A-F-]+\}\\Setup_PL\.exe" ("-Log=[^"]+"|-Log=[^" ]+) -Continue=[0-9]+$' <<<"$command"
check "... the reboot context is kept" test -s "$setupdir/RebootContext.cfg"
clear=$(in_clear "$password")
check "... the password is in clear text nowhere${clear:+: $clear}" [ -z "$clear" ]

setup_run "$work/Reboot.exe" /SilentInstall
log=$(runlog Reboot)
check "a run while the reboot is pending exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... with the warning in its log" \
  grep -qF 'The previous product installation was not finished correctly.' <<<"$(iconv -f UTF-16LE -t UTF-8 "$log")"
check "... and changes nothing: the rest is still missing" test ! -e "$target/later/second.txt"
check "... the continuation is still scheduled" test "$(entry)" = "$command"
check "... with its context" test -s "$setupdir/RebootContext.cfg"

continue_run "$command"
check "the continued run exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... the part after the reboot is installed" cmp -s "$work/r/after/second.txt" "$target/later/second.txt"
check "... with its registry value" grep -q 'After' <<<"$(reg32 "$key" /v After)"
check "... the part before is still there" cmp -s "$work/r/before/first.txt" "$target/first.txt"
check "... the RunOnce value is gone" test -z "$(entry)"
check "... the reboot context is removed" test ! -e "$setupdir/RebootContext.cfg"
clear=$(in_clear "$password")
check "... the password is in clear text nowhere${clear:+: $clear}" [ -z "$clear" ]

setup_run "$work/Reboot.exe" /SilentUnInstall
check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... and gives back the state before the installation" unchanged "$work/before"

fresh "a reboot inside a loop, continued inside the loop"
snapshot "$work/before"
setup_run "$work/Loop.exe" /SilentInstall -RebootExitCode=soon
check "a value of -RebootExitCode that is no number ends the run with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... naming the switch and the value" grep -qF -- '-RebootExitCode is not an exit code' <<<"$out"
check "... before anything is changed" unchanged "$work/before"
# Deployment tools learn from the exit code that the installation waits for a reboot.
setup_run "$work/Loop.exe" /SilentInstall -RebootExitCode
check "the run that stops for the reboot exits with 3010 with -RebootExitCode (got $rc: $out)" exit_code Loop 3010
loopkey='HKLM\Software\Example\Ferry Loop'
check "... it stops in the loop's second pass" \
  test "$(reg32 "$loopkey" | grep -oE '(one|two|three)-[12]' | sort | tr '\n' ' ')" = 'one-1 one-2 two-1 '
command=$(entry '{7B2E4C6A-8D1F-4A3B-9C5E-0F1A2B3C4D5E}')
check "... RunOnce names the loop to continue in ($command)" grep -qE ' -ContinueIn=[0-9]+\.1 -Continue=[0-9]+$' <<<"$command"
continue_run "$command"
check "the continued run exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... it finishes the loop's items" \
  test "$(reg32 "$loopkey" | grep -oE '(one|two|three)-[12] +REG_SZ +[a-z]+' | tr -s ' ' | sort | tr '\n' ,)" = \
  'one-1 REG_SZ one,one-2 REG_SZ one,three-1 REG_SZ three,three-2 REG_SZ three,two-1 REG_SZ two,two-2 REG_SZ two,'
setup_run "$work/Loop.exe" /SilentUnInstall
check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... and gives back the state before the installation" unchanged "$work/before"

fresh "a failure that comes after the stop for the reboot"
snapshot "$work/before"
# The stored copy of the setup cannot be written (a folder has its name): the background task that writes
# it fails once the run has stopped for the reboot.
mkdir -p "$setupdir/Setup_PL.exe"
setup_run "$work/Reboot.exe" /SilentInstall "-SetupPassword=$password"
check "the run exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... is rolled back, leaving the machine as before" unchanged "$work/before"
check "... and schedules no continuation" test -z "$(entry)"

exit $fail
