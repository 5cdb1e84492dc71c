#!/usr/bin/env bash
# The example project's options and logging pages answered on the command line of silent runs: the port and the check
# box written into the registry, the documentation feature left out when the command line turns it off
# and installed by default, a missing required answer stopping the run before anything changes; each
# uninstallation gives back the machine as it was. Answers that do not fit their inputs (a command hidden in a
# number, a reference to another variable, a list's stranger) refused before anything changes, and the same
# answers given properly taken literally. And an error thrown deep inside containers rolls back everything the
# installation did before it.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
demo=$root/examples/demo
target="$c/Program Files (x86)/Ferry Demo"
key='HKLM\Software\Example\FerryDemo'
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -q 2>&1) ||
  { echo "FAIL: ferry-pack: $out"; exit 1; }
# A product whose script stops with an error deep inside containers, after it has changed the machine.
product_project thrown '{3F6A9B1C-2D4E-4F70-8A91-B2C3D4E5F607}' 'Ferry Thrown' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Scenario : { Description : "Settings"
      Retry : { Count : "2"  DelayBetweenTries : "0"
        List : { Source : "one;two"  Registry : { Path : "$(ProductKey)"  Name : "$(it)"  Value : "1" }
          Throw : { Action : "Error"  Caption : "Stopped on purpose" } } } }'
printf 'thrown' >"$work/thrown/files/t.txt"
build thrown "$work/Thrown.exe"
# A product that hands its answers to cmd.exe, the way no project should (see docs/operations/Cmd.md): the
# answers themselves must not reach it as commands, nor read other variables.
product_project answers '{6D7E8F90-1A2B-4C3D-8E4F-5A6B7C8D9E0F}' 'Ferry Answers' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "$(ProductKey)"  Name : "Port"  Value : "$(Port)" }
    Registry : { Path : "$(ProductKey)"  Name : "Note"  Value : "$(Note)" }
    Registry : { Path : "$(ProductKey)"  Name : "Mode"  Value : "$(Mode)" }
    Cmd : { Target : "$(SystemRoot)\System32\cmd.exe"  Wait : "True"  Parameters : "/c echo $(Port)" }'
cat >>"$work/answers/p.ferry" <<'END'
Stages : {
  Stage : { Caption : "Answers"
    Input : { ID : "Port"  Type : "Integer"  Default : "8080"  MinLen : "1" }
    Input : { ID : "Mode"  Type : "List"  Source : "Fast;Safe"  Default : "Safe" }
    Input : { ID : "Folder"  Type : "Path"  Default : "C:\Data" }
    Input : { ID : "Note"  Default : "none" }
    Input : { ID : "DbPass"  Type : "Password" } }
}
END
printf 'answers' >"$work/answers/files/a.txt"
build answers "$work/Answers.exe"
ready
guide="docs/guide/$(cd "$demo/docs/guide" && ls)"
demo_install() {  # demo_install ARGS...: a silent install of the demo after a snapshot of the machine
  snapshot "$work/before"
  setup_run "$work/Demo.exe" /SilentInstall "$@"
  check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
}
demo_uninstall() {
  setup_run "$work/Demo.exe" /SilentUnInstall
  check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
  check "uninstall gives back the state before the install" unchanged "$work/before"
}

fresh "answers on the command line, without the feature"
demo_install -Docs=False -Port=8081 -Autostart -LogLevel=Everything
check "the product's files" cmp -s "$demo/files/readme.txt" "$target/readme.txt"
check "no documentation" test ! -e "$target/docs"
check "the port from the command line" grep -qiE 'Port +REG_DWORD +0x1f91' <<<"$(reg32 "$key" /v Port)"
check "the check box from the command line" grep -qE 'Autostart +REG_SZ +True' <<<"$(reg32 "$key" /v Autostart)"
check "the list's answer from the command line" grep -qE 'LogLevel +REG_SZ +Everything' <<<"$(reg32 "$key" /v LogLevel)"
demo_uninstall

fresh "the defaults"
demo_install
check "the documentation feature is on by default" cmp -s "$demo/$guide" "$target/$guide"
check "the default port" grep -qiE 'Port +REG_DWORD +0x1f90' <<<"$(reg32 "$key" /v Port)"
check "the check box's default" grep -qE 'Autostart +REG_SZ +False' <<<"$(reg32 "$key" /v Autostart)"
check "the list's default" grep -qE 'LogLevel +REG_SZ +Warnings' <<<"$(reg32 "$key" /v LogLevel)"
demo_uninstall

fresh "a required answer left empty"
snapshot "$work/before"
setup_run "$work/Demo.exe" /SilentInstall -Port=
check "install exits with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "the message names the answer" grep -qF 'The length of the "Port" must be at least 1.' <<<"$out"
check "nothing changed" unchanged "$work/before"

fresh "answers that do not fit their inputs"
snapshot "$work/before"
injected="$c/users/Public/x.txt"
refused() {  # refused INPUT ARGS...: the silent install ends with 1 before it changes anything
  local input=$1; shift
  setup_run "$work/Answers.exe" /SilentInstall "$@"
  check "$* is refused with exit code 1 (got $rc: $out)" [ "$rc" = 1 ]
  check "... the message names the input $input and its rule" grep -qF "The answer -$input for \"$input\" is refused: " <<<"$out"
  check "... nothing changed" unchanged "$work/before"
}
refused Port '-Port=1 & echo injected> C:\users\Public\x.txt & rem'
check "... and no command ran" test ! -e "$injected"
refused Port '-Port=$(DbPass)' '-DbPass=Secret-77'
refused Port -Port=12a
refused Port -Port=99999999999
refused Mode -Mode=Slow
refused Folder '-Folder=C:\a|b'

fresh "the same answers given properly"
snapshot "$work/before"
setup_run "$work/Answers.exe" /SilentInstall -Port=8081 -Mode=Fast '-Folder=D:\Data' '-Note=$(DbPass) & echo x' \
  '-DbPass=Secret-77'
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
k='HKLM\Software\Example\Ferry Answers'
check "the port" grep -qE 'Port +REG_SZ +8081$' <<<"$(reg32 "$k" /v Port)"
check "the list's item" grep -qE 'Mode +REG_SZ +Fast$' <<<"$(reg32 "$k" /v Mode)"
check "a text answer is taken literally, \$(...) and all" grep -qE 'Note +REG_SZ +\$\(DbPass\) & echo x$' <<<"$(reg32 "$k" /v Note)"
clear=$(in_clear Secret-77)
check "the password input's answer is in clear text nowhere${clear:+: $clear}" [ -z "$clear" ]
setup_run "$work/Answers.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "an error thrown inside containers rolls back everything before it"
snapshot "$work/before"
setup_run "$work/Thrown.exe" /SilentInstall
check "install exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "the message is the error's" grep -qF 'Stopped on purpose' <<<"$out"
check "nothing is left behind" unchanged "$work/before"

exit $fail
