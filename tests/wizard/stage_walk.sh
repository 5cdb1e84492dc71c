#!/usr/bin/env bash
# The stage pages walked as a person walks them, through their windows, under a virtual X display: values
# typed, checked and picked, a too-short value refused, Back and Next, Enter on an edit, a choice card,
# and Cancel answered No and then Yes. The variables the run ends with are checked.
set -u
walk=$1 driver=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$(dirname "$0")/display.sh"
. "$root/scripts/wine-env"
work=$(mktemp -d)
export FERRY_WINEPREFIX=$work/prefix WINEPREFIX=$work/prefix
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
walk_display
"$root/scripts/wine-prefix" >/dev/null 2>&1 || { echo "FAIL: Wine prefix"; exit 1; }
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1

fail=0
step() {  # step DESCRIPTION COMMAND...: a step of the walk that must succeed
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
is() { [ "$(ui get "$1")" = "$2" ]; }
absent() { ! ui wait "$1" 300; }
value() { grep -qxF "$1" "$work/out.txt"; }

# -- forward, a refused value, Back, changed values, the installation's values
wine "$walk" "-Out=Z:${work//\//\\}\\out.txt" >/dev/null 2>&1 &
pid=$!
step "the main window with its caption" ui wait "Demo - Installation Wizard" "$first"
step "the first stage page" ui wait "Your details"
step "the instruction is expanded" ui wait "Tell us who uses Demo and which parts to install."
step "the text input starts with its default" is "User name:" "Guest"
ui set "User name:" "Al"
ui click "Next >"
step "a too-short value is refused with its message" ui wait 'The length of the "User name" must be at least 3'
ui click "OK"
step "the message goes, the page stays" ui gone "must be at least"
ui set "User name:" "Alice"
ui check "Create a desktop shortcut" 1
ui click "Next >"
step "Next goes to the second stage" ui wait "Choose the edition and where the service listens."
step "an input of an unknown kind is left out" absent "Volume:"
step "the list starts at its default" is "Edition:" "Standard"
ui pick "Edition:" "Professional"
ui click "< Back"
step "Back shows the first stage again" ui wait "Tell us who uses Demo"
ui set "User name:" "Bob"
ui check "Documentation" 0
ui check "Create a desktop shortcut" 1
ui click "Next >"
ui wait "Choose the edition" >/dev/null
ui pick "Edition:" "Enterprise"
ui spin "Port:" up
step "the number's arrow adds one" ui wait "8081" 5000
ui set "Service password:" "s3cret"
ui key "Service password:" enter
step "Enter on an edit presses Next" ui wait "Choose how to install Demo."
step "choice cards hide the Next button" absent "Next >"
ui click "Custom"
wait "$pid"
rc=$?
step "the walk ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
for expected in 'UserName=Bob' 'Desktop=True' 'Docs=False' 'Tools=False' 'Edition=Enterprise' 'Port=8081' \
  'DataFolder=C:\ProgramData\Demo' 'Secret=s3cret' 'Custom=True' 'Dial=5'; do
  step "the run ends with $expected" value "$expected"
done

# -- Cancel: No keeps the wizard, Yes ends the run
rm -f "$work/out.txt"
wine "$walk" "-Out=Z:${work//\//\\}\\out.txt" >/dev/null 2>&1 &
pid=$!
ui wait "Your details" "$first" >/dev/null
ui click "Cancel"
step "Cancel asks whether to exit" ui wait "Exit the installation program?"
ui click "No"
step "No keeps the wizard" ui gone "Exit the installation program?"
step "the page is still there" ui wait "Your details" 2000
ui click "Cancel"
ui wait "Exit the installation program?" >/dev/null
ui click "Yes"
wait "$pid"
rc=$?
step "Yes ends the run as cancelled (exit code 3, got $rc)" [ "$rc" = 3 ]
exit $fail
