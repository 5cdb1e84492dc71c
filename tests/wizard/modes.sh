#!/usr/bin/env bash
# The setup's modes outside the installation proper, walked through their windows under a virtual X
# display: the help mode (its page, and its text on the console the setup was started from) and the
# log-collection mode (a path that cannot hold the archive refused with a message, then a zip with the
# run logs inside).
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display

id='{6D1F4B32-8C55-4E0B-9F72-3A4B5C6D7E8F}'
product_project modes "$id" 'Ferry Modes' 1 'SupportLink : "support.example.com"  CompanySite : "example.com"'
printf 'alpha' >"$work/modes/files/a.txt"
build modes "$work/Modes.exe"
ready

fresh "help mode"
timeout 180 wine "$work/Modes.exe" '/?' >"$work/help.txt" 2>/dev/null </dev/null &
pid=$!
check "the help page" ui wait "Installation command line help" "$first"
check "the page lists the parameters" ui wait "Commands the installation program to run in silent mode."
check "an unencrypted package has no password parameter" bash -c "! wine '$driver' texts 2>/dev/null | grep -q SetupPassword"
ui click "Ok"
wait "$pid"
rc=$?
check "Ok ends the help mode with exit code 0 (got $rc)" [ "$rc" = 0 ]
help=$(tr -d '\r' <"$work/help.txt")
check "the help is printed to the console it was started from" grep -qx 'Parameters:' <<<"$help"
check "... with every parameter" grep -qx '  -CleanUp' <<<"$help"
check "... and its description lines" grep -qx '      from the computer.' <<<"$help"

fresh "log collection"
setup_run "$work/Modes.exe" /SilentInstall
check "an installation leaves its run log (exit $rc)" test -n "$(runlog Modes)"
timeout 180 wine "$work/Modes.exe" /GiveLogs >/dev/null 2>&1 </dev/null &
pid=$!
check "the logs page" ui wait "Please help us resolve the issues!" "$first"
proposed=$(wine "$driver" get support.example.com 2>/dev/null | tr -d '\r')
check "the proposed archive is on the user's own desktop, not the public one ($proposed)" \
  bash -c 'grep -q "Desktop.Installation logs .*\.zip" <<<"$1" && ! grep -qi "public" <<<"$1"' _ "$proposed"
ui set support.example.com 'C:\archive|1.zip'
check "a forbidden character is refused under the path" ui wait "The specified path is not valid" 5000
ui set support.example.com 'C:\no such folder\logs.zip'
ui click "Save"
check "a folder that cannot take the archive gives a message" \
  ui wait 'The installation logs could not be saved to "C:\no such folder\logs.zip".' 30000
ui click "OK"
check "the page stays" ui wait "Please help us resolve the issues!" 5000
ui set support.example.com 'C:\logs.zip'
ui click "Save"
wait "$pid"
rc=$?
check "saving ends the log-collection mode with exit code 0 (got $rc)" [ "$rc" = 0 ]
listing=$(unzip -l "$c/logs.zip" 2>&1)
check "unzip lists the run logs in the archive" grep -qE 'Modes.*\.log' <<<"$listing"
[ "$fail" = 0 ] || printf '%s\n' "$listing" | sed 's/^/    /'
exit $fail
