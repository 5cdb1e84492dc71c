#!/usr/bin/env bash
# The pages that ask before anything is changed, walked through their windows under a virtual X display
# with packages built by ferry-pack: the agreement (Next only once it is accepted), the installation
# folder (typed by the driver, with the folders Windows refuses), the selection page of an installed
# product (repair, then uninstall through it), and the password page of a protected package.
set -u
pack=$1 driver=$2
. "$(dirname "$0")/display.sh"
. "$(dirname "$0")/../e2e/lib.sh"
walk_display
disabled() { ! ui enabled "$1"; }
enabled_soon() {  # enabled_soon BUTTON: a posted click may still be on its way
  for _ in $(seq 50); do ui enabled "$1" && return 0; sleep 0.1; done
  return 1
}
# The message under the folder for a typed folder.
folder_says() {  # folder_says FOLDER MESSAGE
  ui set "Target Path" "$1" && ui wait "$2" 5000 && disabled "Install >"
}

id='{3C5D7E91-0A2B-4C6D-8E1F-203142536475}'
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
product_project pages "$id" 'Ferry Pages' 1 \
  'Suffix : ""  ShowFinish : "True"  LicenseText : "{\rtf1\ansi {\b Terms of use.} Use Ferry Pages well.}"
   InstallNotes : "Before you install"  NotesText : "Ferry Pages keeps its data beside its program."'
printf 'alpha' >"$work/pages/files/a.txt"
build pages "$work/Pages.exe"
product_project secret '{4D6E8FA2-1B3C-4D5E-9F60-314253647586}' 'Ferry Secret' 1 'Suffix : ""  ShowFinish : "True"'
printf 'beta' >"$work/secret/files/b.txt"
build secret "$work/Secret.exe" 'Right horse battery'
product_project link '{5E6F7A8B-2C3D-4E5F-8A71-526374859607}' 'Ferry Link' 1 \
  'Suffix : ""  LicenseType : "URL"  LicenseText : "https://example.com/terms"'
printf 'gamma' >"$work/link/files/c.txt"
build link "$work/Link.exe"
product_project both '{6F7A8B9C-3D4E-4F60-9B82-637485960718}' 'Ferry Both' 1 'Suffix : ""  ShowFinish : "True"' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }'
sed -i 's/^  Output : .*/&\n  Scope : "Both"/' "$work/both/p.ferry"
printf 'delta' >"$work/both/files/d.txt"
build both "$work/Both.exe"
[ "$fail" = 0 ] || exit 1
ready

fresh "install through the agreement and a typed folder"
# A file where a folder of the path would have to be: that folder cannot be created.
printf 'x' >"$c/blocker"
snapshot "$work/before"
typed='C:\Ferry Typed\Pages'
wine "$work/Pages.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Pages 1.0" "$first"
ui click "Next >"
check "the notes page with its title" ui wait "Before you install" 30000
check "... and the notes" ui wait "Ferry Pages keeps its data beside its program." 5000
check "... nothing to agree to" enabled_soon "Next >"
ui click "Next >"
check "the agreement page with the terms" ui wait "License Agreement: Terms and Conditions of Use" 30000
check "... whose Next waits for the agreement" disabled "Next >"
ui check "Yes, I agree to all terms" 1
check "... and goes on once it is given" enabled_soon "Next >"
ui click "Next >"
check "the folder page proposes the project's folder" ui wait "Target Path" 30000
check "... with the space it needs" ui wait "of free space is required on drive C:" 5000
check "a character Windows refuses" folder_says 'C:\bad|name' "The specified path is not valid"
check "a colon inside the folder" folder_says 'C:\a:b' "The specified path is not valid"
check "a drive that does not exist" folder_says 'Q:\Product' "Disk drive Q is not available."
check "a folder longer than Windows can create" folder_says "C:\\$(printf 'x%.0s' {1..300})" \
  "The specified path is too long"
check "no folder at all" folder_says '   ' "The path is not specified"
ui set "Target Path" 'C:\blocker\Product'
enabled_soon "Install >"
ui click "Install >"
check "a folder that cannot be created" ui wait "The installation to the specified folder has failed." 10000
ui click "OK"
check "... leaves the user on the folder page" ui wait "Target Path" 5000
ui set "Target Path" 'C:'
check "a drive's root is offered" enabled_soon "Install >"
ui click "Install >"
check "... and refused" ui wait "Failed to install the product to the root folder." 10000
ui click "OK"
ui set "Target Path" "$typed\\\\"
check "a typed folder is taken" enabled_soon "Install >"
ui click "Install >"
check "the finish page" ui wait "The installation program has finished installing Ferry Pages." 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the product lands in the typed folder" cmp -s "$work/pages/files/a.txt" "$c/Ferry Typed/Pages/a.txt"
check "installed-programs entry" grep -q 'Ferry Pages 1.0' <<<"$(reg32 "$entry" /v DisplayName)"

wine "$work/Pages.exe" >/dev/null 2>&1 &
pid=$!
check "started again: the selection page" ui wait "Upgrade, repair or uninstall Ferry Pages 1.0.1." "$first"
check "... offers the repair of the same version" ui wait "Reinstall all product features installed by a previous setup." 5000
check "... and the uninstallation" ui wait "Remove all installed product features." 5000
ui click "Repair and modify"
check "the repair asks for the agreement again" ui wait "Yes, I agree to all terms" 30000
ui check "Yes, I agree to all terms" 1
enabled_soon "Next >"
ui click "Next >"
check "the repair's finish page" ui wait "Repair and modify is completed" 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the repair ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the product is still in the typed folder" cmp -s "$work/pages/files/a.txt" "$c/Ferry Typed/Pages/a.txt"

wine "$work/Pages.exe" >/dev/null 2>&1 &
pid=$!
check "started once more: the selection page" ui wait "Remove all installed product features." "$first"
ui click "Uninstall"
check "the uninstallation's finish page" ui wait "Uninstall is complete" 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the uninstallation ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the machine is as before the installation" unchanged "$work/before"

fresh "a package for both scopes asks for whom before the folder"
user=$(ls "$c/users" | grep -vx Public | head -1)
snapshot "$work/before"
wine "$work/Both.exe" >/dev/null 2>&1 &
pid=$!
check "the welcome page" ui wait "You are about to install Ferry Both 1.0" "$first"
ui click "Next >"
check "the scope page" ui wait "Choose for whom to install Ferry Both." 30000
check "... offers the installation for the user alone" ui wait "Install for me only" 5000
check "... and the one for all users, saying it needs rights" ui wait "Install for all users (requires administrator rights)" 5000
ui click "Install for me only"
check "the folder page proposes the user's programs folder" ui wait "Target Path" 30000
check "... under the profile" eval 'ui get "Target Path" | grep -q "users.$user.AppData.Local.Programs.Ferry Both"'
ui click "Install >"
check "the finish page" ui wait "The installation program has finished installing Ferry Both." 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the product is in the user's programs folder" cmp -s "$work/both/files/d.txt" "$c/users/$user/AppData/Local/Programs/Ferry Both/d.txt"
check "the entry is the user's" grep -q 'Ferry Both 1.0' <<<"$(wine reg query "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{6F7A8B9C-3D4E-4F60-9B82-637485960718}" /v DisplayName 2>/dev/null)"
wine "$work/Both.exe" >/dev/null 2>&1 &
pid=$!
check "started again: the selection page of the user's copy, no scope page" ui wait "Remove all installed product features." "$first"
ui click "Uninstall"
check "the uninstallation's finish page" ui wait "Uninstall is complete" 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the uninstallation ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/users/$user/AppData/Local/{6F7A8B9C-3D4E-4F60-9B82-637485960718}" ] || break; sleep 0.2; done
check "the machine is as before the installation" unchanged "$work/before"

fresh "terms given as a web address"
wine "$work/Link.exe" >/dev/null 2>&1 &
pid=$!
ui wait "You are about to install Ferry Link 1.0" "$first" && ui click "Next >"
check "the agreement page shows the address as a link" ui wait "https://example.com/terms" 30000
check "... with the check box to agree" ui wait "Yes, I agree to all terms" 5000
check "... and Next waiting for it" disabled "Next >"
ui click "Cancel"
ui wait "Exit the installation program?" 20000 && ui click "Yes"
wait "$pid"

fresh "a protected package without its password on the command line"
wine "$work/Secret.exe" >/dev/null 2>&1 &
pid=$!
check "the password page" ui wait "Encrypted installation" "$first"
check "... whose Next waits for a password" disabled "Next >"
ui set "Encrypted installation" 'Wrong donkey staple'
ui click "Next >"
check "a wrong password is refused" ui wait "Possibly, the password is invalid." 30000
ui click "OK"
check "... and asked again" ui wait "Enter password:" 30000
ui set "Encrypted installation" 'Right horse battery'
ui click "Next >"
check "the right one opens the package" ui wait "You are about to install Ferry Secret 1.0" "$first"
ui click "Next >"
check "... and the installation goes on to the folder page" ui wait "Target Path" 30000
ui click "Install >"
check "the finish page" ui wait "The installation program has finished installing Ferry Secret." 120000
ui click "Finish"
wait "$pid"; rc=$?
check "the run ends with exit code 0 (got $rc)" [ "$rc" = 0 ]
check "the product is installed" cmp -s "$work/secret/files/b.txt" "$c/Program Files (x86)/Ferry Secret/b.txt"
check "the run has its log" test -n "$(runlog Secret)"
touch "$work/console.txt"  # in_clear also reads what the setups printed; these ran without a console
check "neither password is in clear in the log or any other file" \
  test -z "$(in_clear 'Wrong donkey staple'; in_clear 'Right horse battery')"
exit $fail
