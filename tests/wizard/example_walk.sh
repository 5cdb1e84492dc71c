#!/usr/bin/env bash
# The example project as a person meets it: its setup, built by ferry-pack, started without switches under a
# virtual X display and walked through its windows. The options page answered, Back from the logging page to
# change an answer (the answers given stay), the installation writing the answers chosen; Cancel answered
# No, then Yes, leaving the machine as it was.
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display
is() { [ "$(ui get "$1")" = "$2" ]; }

demo=$root/examples/demo
target="$c/Program Files (x86)/Ferry Demo"
key='HKLM\Software\Example\FerryDemo'
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -q 2>&1) ||
  { echo "FAIL: ferry-pack: $out"; exit 1; }
ready

fresh "the example installed through its wizard"
snapshot "$work/before"
wine "$work/Demo.exe" >/dev/null 2>&1 &
pid=$!
check "the main window with the project's title" ui wait "Ferry Demo - Installation Wizard" "$first"
check "the options page" ui wait "Choose how Ferry Demo is set up."
check "the port starts with its default" is "Port:" "8080"
ui set "Port:" "9090"
ui check "Start with Windows" 1
ui click "Next >"
check "Next goes to the logging page" ui wait "Choose what Ferry Demo writes to its log."
check "the list starts with its default" is "Log level:" "Warnings"
ui pick "Log level:" "Everything"
ui click "< Back"
check "Back shows the options page again" ui wait "Choose how Ferry Demo is set up."
check "... with the answer given" is "Port:" "9090"
ui set "Port:" "9191"
ui check "Documentation" 0
ui click "Next >"
ui wait "Choose what Ferry Demo writes to its log." >/dev/null
check "the logging page keeps its answer" is "Log level:" "Everything"
ui click "Next >"
ui wait "Target Path" 30000 >/dev/null
check "the folder page proposes the project's folder" is "Target Path" 'C:\Program Files (x86)\Ferry Demo'
for _ in $(seq 50); do ui enabled "Install >" && break; sleep 0.1; done
ui click "Install >"
# The installation runs; a finish page, where the project asks for one, is closed with its button.
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || break
  ui wait "The installation program has finished installing" 1000 >/dev/null && ui click "Finish" >/dev/null
done
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the product's files" cmp -s "$demo/files/readme.txt" "$target/readme.txt"
check "the documentation feature turned off on the page" test ! -e "$target/docs"
check "the port changed after Back" grep -qiE 'Port +REG_DWORD +0x23e7' <<<"$(reg32 "$key" /v Port)"
check "the check box" grep -qE 'Autostart +REG_SZ +True' <<<"$(reg32 "$key" /v Autostart)"
check "the list's answer" grep -qE 'LogLevel +REG_SZ +Everything' <<<"$(reg32 "$key" /v LogLevel)"
check "the installed-programs entry" grep -q 'Ferry Demo 1.0' <<<"$(reg32 \
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}' /v DisplayName)"
setup_run "$work/Demo.exe" /SilentUnInstall
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "Cancel: No keeps the wizard, Yes ends the run with nothing installed"
snapshot "$work/before"
wine "$work/Demo.exe" >/dev/null 2>&1 &
pid=$!
ui wait "Choose how Ferry Demo is set up." "$first" >/dev/null
ui click "Cancel"
check "Cancel asks whether to exit" ui wait "Exit the installation program?"
ui click "No"
check "No keeps the wizard" ui gone "Exit the installation program?"
check "... on its page" ui wait "Choose how Ferry Demo is set up." 2000
ui click "Next >"
ui wait "Choose what Ferry Demo writes to its log." >/dev/null
ui click "Cancel"
ui wait "Exit the installation program?" >/dev/null
ui click "Yes"
wait "$pid"; rc=$?
# A cancellation ends the run quietly, with the code deployment tools know as "cancelled by the user".
check "Yes ends the run (exit code 1602, got $rc)" exit_code Demo 1602
check "nothing installed" unchanged "$work/before"
exit $fail
