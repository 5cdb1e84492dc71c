#!/usr/bin/env bash
# Installations for the current user and for all users: a package for the user alone writes nothing outside
# the user's profile and HKEY_CURRENT_USER and leaves the machine as it was; a package for both installs once
# per scope, side by side, and each copy is removed on its own. The builder refuses what a package for the
# user cannot do, and the setup refuses switches that contradict each other or the package.
# Wine runs every program as an administrator (no consent prompt, no access lists): that a per-user run
# needs no rights, and that an installation for all users starts again elevated, cannot be seen here; the
# unit tests play those decisions with a stand-in for the prompt.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{2A6C8E40-1B3D-4F5A-9C7E-8D0F2B4A6C81}'
user_entry="HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
machine_entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"

# project NAME SCOPE OPERATIONS: a package of Ferry Scopes with that Scope member.
project() {
  mkdir -p "$work/$1/files/sub"
  printf 'alpha' >"$work/$1/files/a.txt"; printf 'beta' >"$work/$1/files/sub/b.txt"
  cat >"$work/$1/p.ferry" <<EOF
Project : {
  Output : "Setup.exe"
  $2
  Variables : {
    ProductID : "$id"
    Product : "Ferry Scopes"  Company : "Example"  CompanyFull : "Example Ltd."
    Major : "1"  Minor : "0"  Build : "1"  FullVersion : "1.0.1"
    Bits : "x86"  Title : "Ferry Scopes"  Patching_Str : "Installation"
    DisplayName : "Ferry Scopes 1.0"
    InstallPath : "C:\\Program Files (x86)\\Ferry Scopes"
  }
}
Script : {
  Install : {
    $3
  }
}
EOF
}
project user 'Scope : "User"' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "HKEY_CURRENT_USER\Software\Example\Ferry Scopes"  Name : "Where"  Value : "$(InstallPath)" }
    ShortCut : { Target : "$(InstallPath)\a.txt"  Location : "$(STARTMENU)\Programs\Ferry Scopes"  Caption : "Alpha" }
    Environment : { Target : "FERRY_SCOPES"  Source : "$(InstallPath)" }'
project both 'Scope : "Both"  DefaultScope : "User"' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "HKEY_CURRENT_USER\Software\Example\Ferry Scopes $(CurrentUser)"  Name : "Where"  Value : "$(InstallPath)" }
    Registry : { Scope : "Machine"  Path : "HKEY_LOCAL_MACHINE\Software\Example\Ferry Scopes"  Name : "Where"  Value : "$(InstallPath)" }'
project machine '' 'File : { Source : "files\*.*"  Target : "$(InstallPath)" }'
# The machine's keys a package for the user alone may not write, each refused where it is written.
project service 'Scope : "User"' 'Service : { Name : "FerryScopes"  Target : "$(InstallPath)\a.exe" }'
project hklm 'Scope : "User"' 'Registry : { Path : "HKEY_LOCAL_MACHINE\Software\Example"  Name : "n"  Value : "v" }'
build user "$work/User.exe"
build both "$work/Both.exe"
build machine "$work/Machine.exe"
refused() {  # refused NAME LINE COLUMN MESSAGE: ferry-pack ends with 1 and the message at that place
  local text
  text=$(wine "$pack" "$(win "$work/$1/p.ferry")" -o "$(win "$work/$1.exe")" -q 2>&1); local code=$?
  text=${text//$'\r'/}
  [ "$code" = 1 ] && grep -qF "p.ferry:$2:$3: $4" <<<"$text" && [ ! -e "$work/$1.exe" ] ||
    { echo "    (exit $code) $text"; return 1; }
}
check "the builder refuses a service in a package for the user" refused service 15 5 \
  'The operation "Service" changes the whole machine: a project that installs for the current user only (Scope : "User") cannot hold it.'
check "the builder refuses an HKLM key in a package for the user" refused hklm 15 18 \
  'The operation "Registry" writes "HKEY_LOCAL_MACHINE\Software\Example", a key of the whole machine: a project that installs for the current user only (Scope : "User") cannot hold it.'
# The user Wine runs as (the template's profile).
user=$(ls "$template/drive_c/users" | grep -vx Public | head -1)
profile="./users/$user/"
ready
# qualified SNAPSHOT: each registry value line with its key in front, so that a difference names its hive.
qualified() { awk '/^\[/ { key = $0; print; next } /^[a-z] \.\// { print; next } { print key " " $0 }' "$1"; }
# outside BEFORE: the lines of the current state, not in BEFORE, that lie outside the user's profile and HKCU
outside() {
  snapshot "$work/now"
  diff <(qualified "$1") <(qualified "$work/now") | sed -n 's/^> //p' |
    grep -vF -e "[HKEY_CURRENT_USER\\" -e ". $profile" -e "d $profile" -e "f $profile" | grep -v '^$' || true
}

fresh "a package for the current user"
snapshot "$work/before"
setup_run "$work/User.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
target="$c/users/$user/AppData/Local/Programs/Ferry Scopes"
check "the files are in the user's programs folder" cmp -s "$work/user/files/sub/b.txt" "$target/sub/b.txt"
left=$(outside "$work/before")
check "nothing is written outside the user's profile and HKCU" test -z "$left"
[ -n "$left" ] && sed 's/^/    /' <<<"$left" | head -20
values=$(wine reg query "$user_entry" 2>/dev/null | tr -d '\r')
check "the installed-programs entry is under HKCU" grep -q 'Ferry Scopes 1.0' <<<"$values"
check "... with the silent uninstall command" grep -qE 'QuietUninstallString +REG_SZ +.*AppData.Local.[{][-0-9A-F]{36}[}].Setup_PL.exe"? -SilentUnInstall$' <<<"$values"
check "... and no entry under HKLM" test -z "$(wine reg query "$machine_entry" 2>/dev/null | grep REG_)"
check "the stored setup and the uninstall log are in the user's folder" \
  test -s "$c/users/$user/AppData/Local/$id/UnInstall.log" -a -s "$c/users/$user/AppData/Local/$id/Setup_PL.exe"
check "the shortcut is in the user's start menu" test -f "$c/users/$user/Start Menu/Programs/Ferry Scopes/Alpha.lnk" -o \
  -f "$c/users/$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Ferry Scopes/Alpha.lnk"
check "the environment variable is the user's" grep -q 'FERRY_SCOPES' <<<"$(wine reg query 'HKCU\Environment' 2>/dev/null)"
setup_run "$work/User.exe" /SilentInstall /AllUsers
check "/AllUsers on a package for the user exits with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... saying why" grep -qF 'This package installs for the current user only: /AllUsers cannot be used.' <<<"$out"
# As the installed-programs list does it: the stored setup removes the product, and itself once it has ended.
setup_run "$c/users/$user/AppData/Local/$id/Setup_PL.exe" /SilentUnInstall
check "uninstall through the stored setup exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/users/$user/AppData/Local/$id" ] || break; sleep 0.2; done
check "uninstall gives back the state before" unchanged "$work/before"

fresh "a package for both, installed once for each"
snapshot "$work/before"
setup_run "$work/Both.exe" /SilentInstall /AllUsers /CurrentUser
check "both switches exit with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... saying why" grep -qF '/AllUsers and /CurrentUser exclude each other: give one of them.' <<<"$out"
check "... and change nothing" unchanged "$work/before"
setup_run "$work/Both.exe" /SilentInstall /AllUsers
check "install for all users exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... into the project's folder" cmp -s "$work/both/files/a.txt" "$c/Program Files (x86)/Ferry Scopes/a.txt"
check "... with the operation for all users played" grep -q 'Ferry Scopes' <<<"$(reg32 'HKLM\Software\Example\Ferry Scopes' /v Where)"
snapshot "$work/machine-state"
setup_run "$work/Both.exe" /SilentInstall /CurrentUser
check "install for the current user exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... into the user's programs folder" cmp -s "$work/both/files/a.txt" "$c/users/$user/AppData/Local/Programs/Ferry Scopes/a.txt"
check "two entries: for all users" grep -q 'Ferry Scopes 1.0' <<<"$(reg32 "$machine_entry" /v DisplayName)"
values=$(wine reg query "$user_entry" 2>/dev/null | tr -d '\r')
check "... and for the current user, whose stored setup is told its scope" \
  grep -qE 'QuietUninstallString +REG_SZ +.*Setup_PL.exe"? -SilentUnInstall -CurrentUser$' <<<"$values"
check "... which wrote nothing outside the user's profile and HKCU" test -z "$(outside "$work/machine-state")"
quiet=$(sed -n 's/.*QuietUninstallString *REG_SZ *"\([^"]*\)" \(.*\)$/\1|\2/p' <<<"$values")
setup_run "${quiet%%|*}" ${quiet#*|}
check "the user's copy uninstalls with its own command (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/users/$user/AppData/Local/$id" ] || break; sleep 0.2; done
check "... leaving the copy for all users as it was" unchanged "$work/machine-state"
setup_run "$work/Both.exe" /SilentUnInstall /AllUsers
check "the copy for all users uninstalls (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/windows/Installer/$id" ] || break; sleep 0.2; done
check "... giving back the state before" unchanged "$work/before"

fresh "a package for all users only"
snapshot "$work/before"
setup_run "$work/Machine.exe" /SilentInstall /CurrentUser
check "/CurrentUser exits with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... saying why" grep -qF 'This package installs for all users only, which needs administrator rights: /CurrentUser cannot be used.' <<<"$out"
check "... and changes nothing" unchanged "$work/before"
setup_run "$work/Machine.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
values=$(reg32 "$machine_entry")
check "the entry's commands name no scope" grep -qE 'QuietUninstallString +REG_SZ +.*Setup_PL.exe"? -SilentUnInstall$' <<<"$values"

exit $fail
