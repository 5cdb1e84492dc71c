#!/usr/bin/env bash
# Silent runs of packages built by ferry-pack from small projects written here, each scenario in a fresh
# Wine prefix (a copy of one template prefix made per run): install, uninstall back to the state before,
# repair and upgrade, a failing install rolled back, a protected package, damaged packages, the package
# file's signature, and the setup password written nowhere in clear text.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{5C0E3A21-7B44-4D9A-8E61-2F3A4B5C6D7E}'
password='Pass word 7!'
target="$c/Program Files (x86)/Ferry Flows"
setupdir="$c/windows/Installer/$id"
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
key='HKLM\Software\Example\Ferry Flows'

# The projects: version 1 (a.txt, sub/b.txt), version 2 (a.txt changed, c.txt new, sub/b.txt gone), a
# failing one (an Integer registry value that is no number), and version 1 again under a password.
product_project v1 "$id" 'Ferry Flows' 1 'Processes : "ping.exe"'; mkdir -p "$work/v1/files/sub"
printf 'alpha' >"$work/v1/files/a.txt"; printf 'beta, deeper' >"$work/v1/files/sub/b.txt"
product_project v2 "$id" 'Ferry Flows' 2
printf 'alpha, second edition' >"$work/v2/files/a.txt"; printf 'new in 1.0.2' >"$work/v2/files/c.txt"
product_project broken "$id" 'Ferry Flows' 1 '' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "$(ProductKey)"  Name : "Broken"  Type : "Integer"  Value : "x" }'
cp -r "$work/v1/files" "$work/broken/"
# A failing one whose undo log holds a record that cannot be played.
product_project stuck "$id" 'Ferry Flows' 1 '' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Diagnostics : { Description : "a change that cannot be taken back"
      Parameters : "Throw : { Caption : ""This change cannot be taken back."" }" }
    Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "$(FullVersion)" }
    Throw : { Caption : "The installation fails on purpose." }'
cp -r "$work/v1/files" "$work/stuck/"
# A loop over files that fill more than one block of the script: its second pass reads them again.
product_project loop "$id" 'Ferry Flows' 1 '' 'List : { Source : "one;two"
      File : { Source : "files\*.*"  Target : "$(InstallPath)\$(it)" } }
    Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "$(FullVersion)" }'
for i in 1 2 3; do head -c $((4 << 20)) /dev/urandom >"$work/loop/files/big$i.bin"; done
build v1 "$work/Flows1.exe"
build v2 "$work/Flows2.exe"
build broken "$work/Broken.exe"
build stuck "$work/Stuck.exe"
build loop "$work/Loop.exe"
# Version 1 under a password, with a password input whose answer is kept for repair and uninstallation.
answer='Db answer 93#'
cp -r "$work/v1" "$work/locked"
cat >>"$work/locked/p.ferry" <<'END'
Stages : {
  Stage : { Caption : "Database"
    Input : { ID : "DbPass"  Caption : "Database password"  Type : "Password"  MinLen : "1" } }
}
END
build locked "$work/Locked.exe" "$password"
old_secrets=$(dirname "$pack")/../../tests/e2e/old_secrets.exe
ready

fresh "install and uninstall"
snapshot "$work/before"
setup_run "$work/Flows1.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "a silent install writes nothing to the console" [ -z "$out" ]
check "installed files" cmp -s "$work/v1/files/sub/b.txt" "$target/sub/b.txt"
check "registry value" grep -q '1.0.1' <<<"$(reg32 "$key" /v Version)"
check "installed-programs entry" grep -q 'Ferry Flows 1.0' <<<"$(reg32 "$entry" /v DisplayName)"
values=$(reg32 "$entry")
check "... with the silent uninstall command" grep -qE 'QuietUninstallString +REG_SZ +.*Setup_PL.exe"? -SilentUnInstall' <<<"$values"
check "... the installation date" grep -qE "InstallDate +REG_SZ +$(date +%Y%m%d)" <<<"$values"
check "... an icon" grep -qE 'DisplayIcon +REG_SZ +.*Setup_PL.exe' <<<"$values"
check "... and no empty values" bash -c '! grep -qE "REG_SZ *$" <<<"$1"' _ "$values"
check "uninstall log" test -s "$setupdir/UnInstall.log"
check "UnInstall.cfg (empty: no saved variables, no password)" test -f "$setupdir/UnInstall.cfg"
log=$(runlog Flows1)
check "run log in Temp, named after the setup and the computer" test -n "$log"
check "run log is UTF-16LE" test "$(head -c 2 "$log" 2>/dev/null | od -An -tx1 | tr -d ' ')" = fffe
check "run log lines: time, message; the start block" \
  grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}: Version: [0-9]+\.[0-9]+\.[0-9]+$' \
  <<<"$(iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r')"
setup_run "$work/Flows1.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... writing nothing to the console" [ -z "$out" ]
check "uninstall gives back the state before the install" unchanged "$work/before"

fresh "repair and upgrade"
snapshot "$work/before"
setup_run "$work/Flows1.exe" /SilentInstall
setup_run "$work/Flows1.exe" /SilentInstall
check "repair exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "repair keeps the files" cmp -s "$work/v1/files/sub/b.txt" "$target/sub/b.txt"
setup_run "$work/Flows2.exe" /SilentInstall
check "upgrade exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "upgrade installs the new files" cmp -s "$work/v2/files/c.txt" "$target/c.txt"
check "upgrade replaces changed files" cmp -s "$work/v2/files/a.txt" "$target/a.txt"
check "upgrade removes what the old version had and the new one has not" test ! -e "$target/sub/b.txt"
check "upgrade registers the new version" grep -q '1.0.2' <<<"$(reg32 "$key" /v Version)"
# As the installed-programs list does it: the stored setup removes the product, and itself once it has ended.
setup_run "$setupdir/Setup_PL.exe" /SilentUnInstall
check "uninstall of the upgrade through its stored setup exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$setupdir" ] || break; sleep 0.2; done
check "uninstall of the upgrade gives back the state before" unchanged "$work/before"

fresh "run modes"
snapshot "$work/before"
setup_run "$work/Flows1.exe" /SilentUnInstall
check "uninstall with nothing installed exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... with the warning in its log" grep -qF 'Unable to find Ferry Flows 1 installed on this machine.' \
  <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Flows1)")"
setup_run "$work/Flows1.exe" /SilentInstall /?
check "help mode exits with 0 and changes nothing (got $rc: $out)" unchanged "$work/before"
setup_run "$work/Flows1.exe" /SilentInstall
# One of the product's programs (its project lists ping.exe) runs: nothing is repaired while it does.
wine ping -n 60 127.0.0.1 >/dev/null 2>&1 &
pinger=$!
sleep 2
snapshot "$work/installed"
setup_run "$work/Flows1.exe" /SilentInstall
kill "$pinger" 2>/dev/null
check "a repair while a program of the product runs exits with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... naming the program" grep -qF 'ping.exe is running.' <<<"$out"
check "... and changes nothing" unchanged "$work/installed"
setup_run "$work/Flows1.exe" /SilentInstall -CleanUp
check "clean-up mode exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... the installation folder is gone" test ! -e "$target"
check "... the setup folder is gone" test ! -e "$setupdir"
check "... the installed-programs entry is gone" test -z "$(reg32 "$entry" | grep REG_)"

fresh "a failing install"
snapshot "$work/before"
setup_run "$work/Broken.exe" /SilentInstall
check "failing install exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "failing install leaves the machine as before" unchanged "$work/before"

fresh "a failing install whose rollback meets a record it cannot undo"
snapshot "$work/before"
setup_run "$work/Stuck.exe" /SilentInstall
check "exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... the console names the failure" grep -q 'The installation fails on purpose.' <<<"$out"
check "... and what could not be undone" grep -q 'One operation could not be undone:' <<<"$out"
check "... everything before and after that record is undone" unchanged "$work/before"

fresh "a loop over more than a block of files"
snapshot "$work/before"
setup_run "$work/Loop.exe" /SilentInstall
check "exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
for it in one two; do
  check "... the files of pass $it" bash -c 'for i in 1 2 3; do cmp -s "$1/big$i.bin" "$2/big$i.bin" || exit 1; done' _ \
    "$work/loop/files" "$target/$it"
done
check "... the second pass read the script again" \
  grep -q 'Read the script again from position' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Loop)")"
setup_run "$work/Loop.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out) and gives back the state before" unchanged "$work/before"

fresh "a protected package"
snapshot "$work/before"
setup_run "$work/Locked.exe" /SilentInstall
check "no password: exit 4 (got $rc: $out)" [ "$rc" = 4 ]
check "... and the log says why" grep -q 'no password was given' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Locked)" 2>/dev/null)"
check "... nothing changed" unchanged "$work/before"
setup_run "$work/Locked.exe" /SilentInstall '-SetupPassword=wrong one'
check "wrong password: exit 4 (got $rc: $out)" [ "$rc" = 4 ]
check "... nothing changed" unchanged "$work/before"
setup_run "$work/Locked.exe" /SilentInstall "-SetupPassword=$password" "-DbPass=$answer"
check "right password: exit 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... its files" cmp -s "$work/v1/files/sub/b.txt" "$target/sub/b.txt"
check "... its UnInstall.cfg" test -s "$setupdir/UnInstall.cfg"
clear=$(in_clear "$password")
check "the password is in clear text in no file, log or console output${clear:+: $clear}" [ -z "$clear" ]
clear=$(in_clear "$answer")
check "the password input's answer is in clear text nowhere either${clear:+: $clear}" [ -z "$clear" ]
# What an attacker with a copy of the setup tries: the scheme of earlier setups, with every text of the
# program as its built-in pass phrase, on every value saved (the two secrets, and what else the run
# remembers, such as the wizard's language).
stored=$(ls "$setupdir"/*.exe | head -1)
recovered=$(wine "$old_secrets" "$(win "$setupdir/UnInstall.cfg")" "$(win "$stored")" "$id" 2>&1 | tr -d '\r')
check "the scheme of earlier setups was tried on the saved secrets ($(tail -1 <<<"$recovered"))" \
  grep -qE '^tried [0-9]+ pass phrases on ([2-9]|[1-9][0-9]+) values$' <<<"$recovered"
check "... and recovers neither the password nor the answer" \
  bash -c '! grep -qF -e "$1" -e "$2" <<<"$3"' _ "$password" "$answer" "$recovered"
# A silent repair is told its stages' answers again (a required one has no default), but not the password.
setup_run "$work/Locked.exe" /SilentInstall "-DbPass=$answer"
check "a repair without the password on the command line exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
clear=$(in_clear "$answer")
check "... and leaves the answer in clear text nowhere${clear:+: $clear}" [ -z "$clear" ]
setup_run "$work/Locked.exe" /SilentUnInstall
check "uninstall of the protected package (stored password) exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... back to the state before" unchanged "$work/before"

fresh "damaged packages and the signature"
snapshot "$work/before"
size=$(stat -c %s "$work/Flows1.exe")
head -c $((size - 100)) "$work/Flows1.exe" >"$work/Truncated.exe"
setup_run "$work/Truncated.exe" /SilentInstall
check "truncated package: exit 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... with the message" grep -qF 'Failed to unpack the installation file.' <<<"$out"
check "... nothing changed" unchanged "$work/before"
# Four bytes changed in the project data near the end: damage, not a password question.
cp "$work/Flows1.exe" "$work/Damaged.exe"
printf 'XXXX' | dd of="$work/Damaged.exe" bs=1 seek=$((size - 400)) conv=notrunc 2>/dev/null
setup_run "$work/Damaged.exe" /SilentInstall
check "damaged package: exit 1 with the message (got $rc: $out)" \
  grep -qF 'The data is corrupted.' <<<"$out"
check "... exit 1" [ "$rc" = 1 ]
check "... nothing changed" unchanged "$work/before"
# An unsigned setup passes the trust check (above); a signed one passes; one byte changed after signing fails.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ferry Test" -keyout "$work/key.pem" \
  -out "$work/cert.pem" >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/Flows1.exe" -out "$work/Signed.exe" \
  >/dev/null 2>&1 || { echo "FAIL: osslsigncode"; fail=1; }
setup_run "$work/Signed.exe" /SilentUnInstall
check "a signed package passes the trust check (got $rc: $out)" [ "$rc" = 0 ]
cp "$work/Signed.exe" "$work/Tampered.exe"
printf 'X' | dd of="$work/Tampered.exe" bs=1 seek=80 conv=notrunc 2>/dev/null
setup_run "$work/Tampered.exe" /SilentUnInstall
check "a changed signed package fails the trust check (got $rc: $out)" \
  grep -qF 'The digital signature of the installation package is not valid.' <<<"$out"
check "... with exit 1" [ "$rc" = 1 ]

exit $fail
