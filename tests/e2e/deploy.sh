#!/usr/bin/env bash
# What deployment tools meet: a machine-wide PATH entry seen by a new process and given back exactly (value
# and registry kind) by the uninstallation and by a rollback; a value set while the setup was built written
# at install; the installed-programs entry's DisplayVersion equal to the winget manifest's, and its Language;
# after install and uninstall of the example no pending file operation of ours and no temporary folder left
# once the setup has ended.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{2C7E9A41-5B3D-4F60-8A1B-9C2D3E4F5A6B}'
menv='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
entry="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id"
key='HKLM\Software\Example\Ferry Deploy'
target='C:\Program Files (x86)\Ferry Deploy'

echo deployed >"$work/readme.txt"
operations='File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Environment : { Action : "Append"  Target : "Path"  Source : "$(InstallPath)\bin"  Scope : "Machine" }
    Environment : { Action : "Append"  Target : "FERRY_MLIST"  Source : "%FERRY_HOME%\bin"  Scope : "Machine" }
    Environment : { Target : "FERRY_MNEW"  Source : "new"  Scope : "Machine" }
    Registry : { Path : "$(ProductKey)"  Name : "Built"  Value : "$(EvDesign)" }'
design='Eval : { Action : "SetOnDesignTime"  Source : "built $(Major).$(Minor) for $(Product)"  Value : "EvDesign" }'
product_project deploy "$id" 'Ferry Deploy' 7 '' "$design
    $operations"
# Without FullVersion the entry shows Major.Minor.Build.
sed -i 's/  FullVersion : "1.0.7"//' "$work/deploy/p.ferry"
cp "$work/readme.txt" "$work/deploy/files/"
build deploy "$work/Deploy.exe"
# The same product failing behind the changes: a silent run rolls it back.
product_project failing "$id" 'Ferry Deploy' 7 '' "$design
    $operations
    Throw : { Caption : \"Deliberate failure behind the environment changes\" }"
cp "$work/readme.txt" "$work/failing/files/"
build failing "$work/Failing.exe"
demo=$(cd "$(dirname "$0")/../../examples/demo" && pwd)
out=$(wine "$pack" "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -q --winget-manifest "$(win "$work/m")" \
  -D InstallerUrl=https://example.invalid/Demo.exe -D FullVersion= 2>&1) || { echo "FAIL: the demo: $out"; fail=1; }
ready

values() {  # the machine's Path, FERRY_MLIST and FERRY_MNEW with their kinds
  for name in Path FERRY_MLIST FERRY_MNEW; do
    # The name's case is the registry's own business; the value and its kind are what must come back.
    wine reg query "$menv" /v "$name" 2>/dev/null | tr -d '\r' | grep -i "^ *$name " | awk '{ $1 = tolower($1); print }'
  done
}
# The machine's variables back with their values and kinds, and the machine as before.
as_before() {
  local after
  after=$(values)
  check "... the machine's variables are back with their values and kinds" [ "$before" = "$after" ]
  [ "$before" = "$after" ] || diff <(echo "$before") <(echo "$after") | sed 's/^/    /'
  check "... and the machine as before" unchanged "$work/before"
}
prepare() {
  wine reg add "$menv" /v FERRY_MLIST /t REG_SZ /d 'first;C:\Other' /f >/dev/null 2>&1
}

fresh "a machine-wide PATH entry, installed and uninstalled"
prepare
before=$(values)
snapshot "$work/before"
setup_run "$work/Deploy.exe" /SilentInstall
check "the installation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
seen=$(wine cmd /c echo %PATH% 2>/dev/null | tr -d '\r')
check "a new process finds the entry in its PATH ($seen)" grep -qiF "$target\\bin" <<<"$seen"
check "... appended to the machine's value, not the user's" \
  grep -qiF "$target\\bin" <<<"$(wine reg query "$menv" /v Path 2>/dev/null)"
check "... not in the user's environment" eval '! wine reg query "HKCU\Environment" 2>/dev/null | grep -qiF "Ferry Deploy"'
check "a plain list with an entry that refers to a variable is expandable" \
  grep -q 'ferry_mlist REG_EXPAND_SZ first;C:\\Other;%FERRY_HOME%\\bin' <<<"$(values)"
check "the value set while building is written at install" \
  grep -q 'built 1.0 for Ferry Deploy' <<<"$(reg32 "$key" /v Built)"
check "DisplayVersion without FullVersion is Major.Minor.Build" grep -q 'REG_SZ *1\.0\.7$' <<<"$(reg32 "$entry" /v DisplayVersion)"
check "Language is a DWORD" grep -q 'REG_DWORD *0x409' <<<"$(reg32 "$entry" /v Language)"
setup_run "$work/Deploy.exe" /SilentUnInstall
check "the uninstallation exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
as_before

fresh "the same changes rolled back after a failure"
prepare
before=$(values)
snapshot "$work/before"
setup_run "$work/Failing.exe" /SilentInstall
check "the failing installation exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
as_before

fresh "the example installed and uninstalled: no reboot pending"
pending() { wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null | tr -d '\r'; }
ferry_folders() { ls -d "$c"/windows/[Tt]emp/Ferry* 2>/dev/null; }
before=$(pending)
setup_run "$work/Demo.exe" /SilentInstall
check "the example installs (got $rc: $out)" [ "$rc" = 0 ]
manifest_version=$(sed -n "s/^- DisplayVersion: '\(.*\)'$/\1/p" "$work/m/Example.FerryDemo.installer.yaml")
check "the entry's DisplayVersion is the manifest's ($manifest_version)" \
  grep -q "REG_SZ *$manifest_version\$" <<<"$(reg32 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}' /v DisplayVersion)"
# Uninstalled as the installed-programs list does it: by the stored setup, which cannot delete itself while
# it runs and leaves that to a removal script.
stored="$c/windows/Installer/{6E1B2C3D-4F50-4A61-8B72-9C83D4E5F601}"
setup_run "$stored/Setup_PL.exe" /SilentUnInstall
check "the example uninstalls by its stored setup (got $rc: $out)" [ "$rc" = 0 ]
for ((i = 0; i < 30; i++)); do [ -z "$(ferry_folders)" ] && [ ! -e "$stored" ] && break; sleep 1; done
check "the temporary folder of the removal is gone once the setup has ended ($(ferry_folders))" [ -z "$(ferry_folders)" ]
check "the stored setup's folder is gone" test ! -e "$stored"
check "no pending file operation of ours ($(pending | grep -io 'ferry[^\\]*' | head -3 | tr '\n' ' '))" \
  eval '[ "$(pending)" = "$before" ]'

exit $fail
