#!/usr/bin/env bash
# The pages that stand between the user and a run, walked through their windows under a virtual X display:
# a running copy of the product's program holds the installation on the preconditions card until the
# card's fix closes it; a file held open by another program brings the locking-applications page, whose
# "Close All" lets the run go on (the restart manager is a stand-in there: Wine's lists nothing); after an
# uninstallation the files the user added are listed and deleted through the unknown-files page; and
# the same page with thousands of files and very long names stays usable.
set -u
pack=$1 driver=$2 pages=$3 helper=$4
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display
running() { wine tasklist 2>/dev/null | tr -d '\r' | grep -qi "^$1"; }

id='{7E2A5C41-3B66-4D1F-8E93-4C5D6E7F8091}'
target="$c/Program Files (x86)/Ferry Blocked"
product_project blocked "$id" 'Ferry Blocked' 1 \
  'Processes : "notepad.exe"  ShowFinish : "True"  Suffix : ""  SupportLink : "support.example.com"  FixedTarget : "True"'
# After the uninstallation, what is left in the installation folder was not the product's.
cat >>"$work/blocked/p.ferry" <<'EOF'
PostUnInstall : {
  File : { Action : "CleanUp"  Target : "$(InstallPath)" }
}
EOF
printf 'alpha' >"$work/blocked/files/a.txt"
build blocked "$work/Blocked.exe"
[ "$fail" = 0 ] || exit 1
ready

fresh "a running copy of the product's program holds the installation"
wine notepad >/dev/null 2>&1 &
notepad=$!
check "the program runs" ui wait "Notepad" 30000
wine "$work/Blocked.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Blocked 1.0" "$first"
ui click "Next >"
check "the preconditions card names the program" ui wait "notepad.exe is running." 30000
check "... and offers to close it" ui wait "Click to fix it (notepad.exe will be closed)."
check "... on the page for unmet conditions" ui wait "Not all pre-installation conditions are met"
ui click "notepad.exe is running."
check "the fix closes the program" ui gone "notepad.exe is running." 30000
wait "$notepad" 2>/dev/null
check "... which has ended" bash -c "! wine tasklist 2>/dev/null | grep -qi '^notepad'"
check "the installation goes on to its end" ui wait "The installation program has finished installing Ferry Blocked." 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the files are installed" test -f "$target/a.txt"

fresh "after an uninstallation, the files the user added are listed and deleted through the page"
setup_run "$work/Blocked.exe" /SilentInstall
check "silent installation (exit $rc)" [ "$rc" = 0 ]
mkdir -p "$target/notes"
printf 'mine' >"$target/notes/mine.txt"
printf 'also mine' >"$target/user.log"
wine "$work/Blocked.exe" /UnInstall >/dev/null 2>&1 &
pid=$!
check "the selection page offers the uninstallation" ui wait "Remove all installed product features." "$first"
ui click "Uninstall"
check "the unknown-files page" ui wait "Files that are not part of the product are detected" 120000
rows=$(ui items "Files that are not part of the product are detected")
under() { grep -xF -A1 "$2" <<<"$1" | grep -qxF "  $3"; }  # under ROWS FOLDER FILE: the file's row follows the folder's
check "the installation folder is listed with the added file" under "$rows" 'C:\Program Files (x86)\Ferry Blocked' user.log
check "... and its subfolder with the other" under "$rows" 'C:\Program Files (x86)\Ferry Blocked\notes' mine.txt
check "... and nothing else" [ "$(wc -l <<<"$rows")" = 4 ]
[ "$fail" = 0 ] || printf '%s\n' "$rows" | sed 's/^/    /'
check "Cancel is not offered" bash -c "! wine '$driver' texts 2>/dev/null | tr -d '\r' | grep -q '	&Cancel$'"
ui check "Delete all the files" 1
ui click "Next >"
check "the uninstallation ends" ui wait "Uninstall is complete" "$first"
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the added files are deleted, and the folder with them" test ! -e "$target"

fresh "a failed run ends on the logs page"
# The switch makes the run fail on purpose once the package is loaded.
wine "$work/Blocked.exe" /simulatebug >/dev/null 2>&1 &
pid=$!
check "the run fails on the fatal-error page" ui wait "Fatal error has occurred" "$first"
check "... with the error's text" ui wait "This sample error" 5000
ui click "Exit"
check "the logs page follows" ui wait "Please help us resolve the issues!" 30000
check "... saying what happened" ui wait "Errors have occurred during the installation."
ui set support.example.com 'C:\failed.zip'
ui click "Save"
wait "$pid"; rc=$?
check "the run keeps its exit code of a fatal error (got $rc)" [ "$rc" = 1 ]
check "the zip holds the run's log" grep -qE 'Blocked.*\.log' <<<"$(unzip -l "$c/failed.zip" 2>&1)"

fresh "a file held open by another program: the locking-applications page"
held="$work/held.dat"
printf 'old' >"$held"
wine "$helper" hold "$(win "$held")" 600000 >/dev/null 2>&1 &
holder=$!
sleep 2
wine "$pages" -Page=Lock "-File=$(win "$held")" -Holder=proc_helper.exe "-Out=$(win "$work/closed.txt")" >/dev/null 2>&1 &
pid=$!
check "the page lists the holder" ui wait "Applications blocking the installation are detected" "$first"
rows=$(ui items "Applications blocking the installation are detected")
check "... by name and process id ($rows)" grep -qE '^proc_helper\.exe	[0-9]+$' <<<"$rows"
check "the file is still held" [ "$(cat "$held")" = old ]
ui click "Close All"
wait "$pid"; rc=$?
check "the run goes on and replaces the file (exit $rc)" [ "$rc" = 0 ]
check "... whose content is new" [ "$(cat "$held")" = replaced ]
check "the close request went to the restart manager once, forced" \
  [ "$(tr -d '\r' <"$work/closed.txt" 2>/dev/null)" = "close request, flags 1" ]
wait "$holder" 2>/dev/null

fresh "the locking-applications page goes on by itself once the holder has ended"
printf 'old' >"$held"
rm -f "$work/closed.txt"
wine "$helper" hold "$(win "$held")" 600000 >/dev/null 2>&1 &
holder=$!
sleep 2
wine "$pages" -Page=Lock "-File=$(win "$held")" -Holder=proc_helper.exe "-Out=$(win "$work/closed.txt")" >/dev/null 2>&1 &
pid=$!
check "the page comes" ui wait "Applications blocking the installation are detected" "$first"
check "... and lists the holder" grep -q '^proc_helper.exe' <<<"$(ui items "Applications blocking the installation are detected")"
# The user closes the holder without the page's help.
kill "$holder"
wait "$holder" 2>/dev/null
wait "$pid"; rc=$?
check "the run goes on by itself (exit $rc)" [ "$rc" = 0 ]
check "... and replaces the file" [ "$(cat "$held")" = replaced ]
check "... without a close request" test ! -e "$work/closed.txt"

fresh "thousands of unknown files, some with very long names"
long=$(printf 'n%.0s' $(seq 1 200))
{ for i in $(seq 1 3000); do printf 'C:\\Data\\folder%d\\file%d.txt\r\n' $((i % 40)) "$i"; done
  for i in 1 2 3; do printf '\\\\?\\C:\\Data\\%s%d\\%s.%d.bin\r\n' "$long" "$i" "$long" "$i"; done; } >"$work/list.txt"
wine "$pages" -Page=Unknown "-List=$(win "$work/list.txt")" >/dev/null 2>&1 &
pid=$!
check "the page comes" ui wait "Files that are not part of the product are detected" 120000
count=$(ui count "Files that are not part of the product are detected")
check "every folder and file has its row (got $count of 3046)" [ "$count" = 3046 ]
check "the window answers" ui wait "Delete all the files" 2000
ui click "Next >"
wait "$pid"; rc=$?
check "leaving without deleting ends the page (exit $rc)" [ "$rc" = 0 ]
exit $fail
