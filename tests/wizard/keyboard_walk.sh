#!/usr/bin/env bash
# The wizard as a person who uses the keyboard meets it: real key events through the X server (xdotool under
# a virtual X display, so that they pass the program's dialog manager as typed keys do), over every page of
# the example project with terms of use added, then its selection page, its help page and its logs page.
# On each page: the control that has the focus on arrival; Tab from there visits every control that takes
# input once, in reading order, and comes back to the first (Shift+Tab goes the other way); Enter presses
# the default button and Esc the Cancel one. The accessible name of every such control is read through MSAA
# and must be its label.
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
command -v xdotool >/dev/null || { echo "skip: no xdotool on this machine"; exit 77; }
# The display comes before the prefixes: Wine keeps the display its session started with, and a prefix made
# without one draws nowhere the X server's keys could reach.
walk_display
. "$(dirname "$0")/../e2e/lib.sh"
trap 'cleanup; kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null' EXIT

demo=$root/examples/demo
target="$c/Program Files (x86)/Ferry Demo"
wizard="Ferry Demo - Installation Wizard"
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -q \
  -D 'LicenseText=Use Ferry Demo well. Tab must leave this text.' 2>&1) || { echo "FAIL: ferry-pack: $out"; exit 1; }
# The terms as an address, and the company's site in the footer: links the keyboard reaches.
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Links.exe")" -q -D 'LicenseType=Url' \
  -D 'LicenseText=https://example.com/terms' -D 'CompanySite=https://example.com' 2>&1) ||
  { echo "FAIL: ferry-pack: $out"; exit 1; }
ready

# Keys go to the X window that has the input focus: the wizard's, once it is there.
# Without a window manager nothing gives the wizard's X window the input focus: the walk does.
keys() {
  local window
  window=$(xdotool search --name "$wizard" 2>/dev/null | head -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" 2>/dev/null
  xdotool key --clearmodifiers "$@"
}
focused() { ui focus "$1" "$2" 5000 >/dev/null; }
# cycle PAGE FIRST...: FIRST has the focus on arrival, Tab visits the rest in order and comes back to FIRST,
# Shift+Tab goes back to the last; the list is every control Tab can reach on the page.
cycle() {
  local page=$1; shift
  local -a names=("$@")
  # `stops` lists them in the window's order; the cycle may start anywhere in it.
  local -a stops
  mapfile -t stops < <(ui stops "$page")
  local start
  for start in "${!stops[@]}"; do [ "${stops[$start]}" = "${names[0]}" ] && break; done
  check "$page: the controls that take input are ${names[*]} (got ${stops[*]})" \
    [ "$(printf '%s\n' "${stops[@]:$start}" "${stops[@]:0:$start}")" = "$(printf '%s\n' "${names[@]}")" ]
  check "$page: the focus on arrival is on ${names[0]} (got $(ui focus "$page"))" focused "$page" "${names[0]}"
  local name ok=1
  for name in "${names[@]:1}" "${names[0]}"; do
    keys Tab
    focused "$page" "$name" || { ok=0; echo "  Tab did not reach $name (got $(ui focus "$page"))"; break; }
  done
  check "$page: Tab visits each once and comes back to the first" [ "$ok" = 1 ]
  keys shift+Tab
  check "$page: Shift+Tab goes back to the last" focused "$page" "${names[${#names[@]} - 1]}"
  keys Tab
  focused "$page" "${names[0]}" >/dev/null
}
named() {  # named PAGE: every control that takes input has its label as its accessible name
  local names
  names=$(ui names "$1"); local rc=$?
  check "$1: accessible names equal the labels" [ "$rc" = 0 ]
  [ "$rc" = 0 ] || printf '  %s\n' "${names//$'\n'/$'\n'  }"
}
# centred TEXT: the question stands centred over the wizard (within a few pixels)
centred() {
  local q w
  read -r -a q <<<"$(ui rect "$1")"
  read -r -a w <<<"$(ui rect "Choose what Ferry Demo writes to its log.")"
  local dx=$(((q[0] + q[2] / 2) - (w[0] + w[2] / 2))) dy=$(((q[1] + q[3] / 2) - (w[1] + w[3] / 2)))
  [ "${dx#-}" -le 4 ] && [ "${dy#-}" -le 4 ]
}

fresh "the example installed with the keyboard alone"
snapshot "$work/before"
wine "$work/Demo.exe" >/dev/null 2>&1 &
pid=$!
terms="License Agreement: Terms and Conditions of Use"
ui wait "$terms" "$first" >/dev/null
ui wait "Tab must leave this text." >/dev/null
cycle "$terms" "Yes, I agree to all terms" "Cancel" "$terms"
named "$terms"
# Into the text and out again: the text passes Tab on, and Space there does not agree.
keys Tab Tab
focused "$terms" "$terms"
keys Tab
check "Tab leaves the terms' text" focused "$terms" "Yes, I agree to all terms"
check "Enter does nothing while Next waits for the agreement" [ "$(keys Return; ui focus "$terms")" = "Yes, I agree to all terms" ]
keys space
check "Space agrees: Next can be pressed" ui enabled "Next >"
keys Return
options="Choose how Ferry Demo is set up."
check "Enter goes to the options page" ui wait "$options"
cycle "$options" "Port:" "Start with Windows" "Documentation" "Next >" "Cancel"
named "$options"
# Alt+D is the documentation feature's accelerator: it turns the feature off.
keys alt+d
keys Return
logging="Choose what Ferry Demo writes to its log."
check "Enter goes to the logging page" ui wait "$logging"
cycle "$logging" "Log level:" "< Back" "Next >" "Cancel"
named "$logging"
check "the list shows its default" [ "$(ui get "Log level:")" = "Warnings" ]
for question in first second; do
  keys Escape
  ui wait "Exit the installation program?" >/dev/null
  check "Esc asks whether to exit; the $question question stands over the wizard" centred "Exit the installation program?"
  ui click "No"
  ui gone "Exit the installation program?" >/dev/null
  check "... No: the focus is back on the page" focused "$logging" "Log level:"
done
keys Return
check "Enter goes to the folder page" ui wait "Target Path" 30000
cycle "Target Path" "Installation folder:" "Browse" "< Back" "Install >" "Cancel"
named "Target Path"
for _ in $(seq 50); do ui enabled "Install >" && break; sleep 0.1; done
keys Return
done_text="The installation program has finished installing"
check "Enter installs; the finish page follows" ui wait "$done_text" "$first"
cycle "$done_text" "Finish"
named "$done_text"
keys Return
wait "$pid"; rc=$?
check "Enter presses Finish: the run ends (exit code 0, got $rc)" [ "$rc" = 0 ]
check "the product's files" cmp -s "$demo/files/readme.txt" "$target/readme.txt"
check "Alt+D turned the documentation off" test ! -e "$target/docs"

# The product is there: the next run asks what to do with it.
wine "$work/Demo.exe" >/dev/null 2>&1 &
pid=$!
select="Please select one of the actions below:"
check "started again: the selection page" ui wait "$select" "$first"
check "its title names the product by its title" ui wait "Upgrade, repair or uninstall Ferry Demo"
cycle "$select" "Repair and modify" "Uninstall" "Cancel"
named "$select"
keys Tab
focused "$select" "Uninstall"
keys Return
check "Enter on the focused card takes it: the uninstallation runs to its finish page" \
  ui wait "The installation program has finished uninstalling" "$first"
cycle "Uninstall is complete" "Finish"
keys Return
wait "$pid"; rc=$?
check "Enter presses Finish (exit code 0, got $rc)" [ "$rc" = 0 ]
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "links the keyboard reaches: the terms' address and the company's site"
wine "$work/Links.exe" >/dev/null 2>&1 &
pid=$!
ui wait "https://example.com/terms" "$first" >/dev/null
cycle "$terms" "https://example.com/terms" "Yes, I agree to all terms" "example.com" "Cancel"
named "$terms"
keys Escape
ui wait "Exit the installation program?" >/dev/null
ui click "Yes"
wait "$pid"; rc=$?
check "Esc with the focus on a link still cancels (exit code 1602, got $rc)" exit_code Links 1602

fresh "the help page"
wine "$work/Demo.exe" /? >/dev/null 2>&1 &
pid=$!
help="Installation command line help"
ui wait "$help" "$first" >/dev/null
check "the help lists -GiveLogs and -DebugMessages" ui wait "-DebugMessages"
cycle "$help" "Ok" "$help"
named "$help"
keys Tab
focused "$help" "$help"
keys Escape
check "Esc in the help text closes the page" ui gone "$help" 10000
wait "$pid"
wine "$work/Demo.exe" /? >/dev/null 2>&1 &
pid=$!
ui wait "$help" "$first" >/dev/null
keys Return
check "Enter presses Ok" ui gone "$help" 10000
wait "$pid"

fresh "the logs page asked for on the command line"
wine "$work/Demo.exe" /GiveLogs >/dev/null 2>&1 &
pid=$!
logs="Please help us resolve the issues!"
ui wait "$logs" "$first" >/dev/null
check "nothing failed: the page does not say errors occurred" ui gone "Errors have occurred" 100
check "without a support link the sentence ends with a full stop" \
  ui wait "Please save the archive and send it to our Support Team." 100
cycle "$logs" "Logs archive:" "Browse" "Save" "Cancel"
named "$logs"
ui set "Logs archive:" 'C:\logs.zip'
keys Return
wait "$pid"
check "Enter presses Save: the archive is written" test -s "$c/logs.zip"
check "... and no Explorer window is opened" ui gone "logs.zip" 100
exit $fail
